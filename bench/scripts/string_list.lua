-- A list of 200,000 generated name=value lines in a table: filled, sorted with table.sort,
-- searched by bisection (IndexOf and Find of a sorted string list), joined with CR LF as the
-- list's Text is, and read by name with a linear search. Keys are lower-case letters and digits,
-- so the byte order is the string list's case-insensitive order.
local N = 200000
local char, sub, find = string.char, string.sub, string.find

local function make_key(seed)
  local parts, rest = {}, seed
  repeat
    parts[#parts + 1] = char(97 + rest % 26)
    rest = rest // 26
  until rest == 0
  return table.concat(parts)
end

-- Find: true and the index (0-based) when s is there, else false and where it would go.
local function find_sorted(t, s)
  local lo, hi = 1, #t
  while lo <= hi do
    local mid = (lo + hi) // 2
    local v = t[mid]
    if v < s then lo = mid + 1 elseif v > s then hi = mid - 1 else return true, mid - 1 end
  end
  return false, lo - 1
end

local function name_of(s) return sub(s, 1, find(s, "=", 1, true) - 1) end

-- Values[name]: the rest of the first line that starts with name and "=".
local function value_of(t, name)
  local prefix = name .. "="
  for j = 1, #t do
    local s = t[j]
    if find(s, prefix, 1, true) == 1 then return sub(s, #prefix + 1) end
  end
  return ""
end

local t = {}
local seed = 1
for i = 1, N do
  seed = (seed * 75 + 74) % 65537
  t[i] = make_key(seed) .. tostring(i) .. "=" .. tostring(seed % 1000)
end
table.sort(t)
local total = 0
for i = 0, N // 1000 - 1 do
  local s = t[i * 1000 + 1]
  total = total + #s * (i + 1) + s:byte(1)
end
seed = 7
for _ = 1, 20000 do
  seed = (seed * 75 + 74) % 65537
  local idx = (seed * 3) % N
  local s = t[idx + 1]
  local _, at = find_sorted(t, s)
  total = total + at % 7
  local found, where = find_sorted(t, name_of(s) .. "x")
  if found then total = total + 1 else total = total + where % 13 end
end
local text = table.concat(t, "\r\n") .. "\r\n"
total = total + #text
for i = 0, 19 do
  local key = name_of(t[i * 9973 + 1])
  total = total + #value_of(t, key) + #key
end
print(total .. " " .. #t)
