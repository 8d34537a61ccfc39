-- Calls that update two variables (Lua has no var parameters: a table stands for them):
-- 2,000,000 calls.
local state = { total = 0, count = 0 }
local function accumulate(s, value)
  s.total = s.total + value
  s.count = s.count + 1
end
for i = 1, 2000000 do
  accumulate(state, i & 15)
end
print(state.total .. " " .. state.count)
