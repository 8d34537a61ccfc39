-- String building: concatenation, tostring, find, sub and length over 200,000 rounds, with a
-- line that grows by appending and is searched and emptied when it passes 1,000 characters.
local total = 0
local line = ""
local find, sub = string.find, string.sub
for i = 1, 200000 do
  local s = "item" .. tostring(i)
  local t = s .. ":" .. tostring(i * 7 % 1000)
  local p = find(t, ":", 1, true)
  local u = sub(t, p + 1, #t)
  total = total + #u + p
  line = line .. sub(s, 4, 6)
  if #line > 1000 then
    total = total + (find(line, "99", 1, true) or 0)
    line = ""
  end
end
print(total .. " " .. #line)
