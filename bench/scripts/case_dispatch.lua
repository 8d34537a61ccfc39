-- A six-way choice (an if-elseif chain: Lua has no case statement) as the heart of a small
-- interpreter: 3,000,000 steps.
local a, b = 0, 0
for i = 1, 3000000 do
  local k = i % 6
  if k == 0 then a = a + i
  elseif k == 1 then a = a - 3
  elseif k == 2 then a = a ~ i
  elseif k == 3 then b = b + 1
  elseif k == 4 then a = a & 0xFFFFF
  else b = b + (a & 3)
  end
end
print(a .. " " .. b)
