-- Quicksort of 200,000 pseudo-random integers in a table; the checksum is a hash of the sorted
-- array and the number of pairs out of order (0).
local a = {}
local function sort(lo, hi)
  local i, j = lo, hi
  local pivot = a[(lo + hi) // 2]
  repeat
    while a[i] < pivot do i = i + 1 end
    while a[j] > pivot do j = j - 1 end
    if i <= j then
      a[i], a[j] = a[j], a[i]
      i = i + 1
      j = j - 1
    end
  until i > j
  if lo < j then sort(lo, j) end
  if i < hi then sort(i, hi) end
end

local n = 200000
local seed = 42
for i = 0, n - 1 do
  seed = (seed * 75 + 74) % 65537
  a[i] = seed
end
sort(0, n - 1)
local check, unordered = 0, 0
for i = 0, n - 1 do
  check = (check * 31 + a[i]) % 1000003
  if i > 0 and a[i - 1] > a[i] then unordered = unordered + 1 end
end
print(check .. " " .. unordered)
