-- Records and arrays of records: 1,000 points updated field by field in 300 rounds, a record
-- copied out and back, and a record handed to a routine by reference.
local pts = {}
local function touch(p, delta)
  p.hits = p.hits + 1
  p.x = (p.x + delta) % 10007
end
for i = 0, 999 do
  pts[i] = { x = i, y = i * 2, hits = 0 }
end
for round = 1, 300 do
  for i = 0, 998 do
    local p = pts[i]
    p.x = (p.x + pts[i + 1].y) % 10007
    p.y = (p.y + p.x) % 1009
    if p.x % 3 == 0 then
      local tmp = { x = p.x, y = p.y, hits = p.hits }
      tmp.y = tmp.y + 1
      pts[i] = tmp
    else
      touch(p, round)
    end
  end
end
local sum = 0
for i = 0, 999 do
  local p = pts[i]
  sum = (sum + p.x * 3 + p.y * 5 + p.hits) % 1000003
end
print(sum)
