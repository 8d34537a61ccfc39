-- Nested integer loops with arithmetic and a condition: 3,000 x 1,000 iterations.
local sum = 0
for i = 1, 3000 do
  for j = 1, 1000 do
    if (i ~ j) & 1 == 0 then
      sum = sum + i % 7
    else
      sum = sum - j // 3
    end
  end
end
print(sum)
