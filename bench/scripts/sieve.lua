-- Sieve of Eratosthenes over a table of booleans: the primes below 1,000,000, five times.
local flags = {}
local count = 0
for round = 1, 5 do
  count = 0
  for i = 2, 1000000 do
    flags[i] = true
  end
  for i = 2, 1000000 do
    if flags[i] then
      count = count + 1
      local k = i + i
      while k <= 1000000 do
        flags[k] = false
        k = k + i
      end
    end
  end
end
print(count)
