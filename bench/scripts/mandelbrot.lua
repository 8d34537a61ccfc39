-- Floating point: escape times of a 240 x 160 grid over the Mandelbrot set, at most 200 steps.
local total = 0
for y = 0, 159 do
  for x = 0, 239 do
    local cr = x / 80.0 - 2.0
    local ci = y / 80.0 - 1.0
    local zr, zi = 0.0, 0.0
    local steps = 0
    while steps < 200 and zr * zr + zi * zi <= 4.0 do
      local t = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = t
      steps = steps + 1
    end
    total = total + steps
  end
end
print(total)
