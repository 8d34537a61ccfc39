#!/usr/bin/env python3
"""gen_compile.py LINES OUT: writes OUT.brnScript and its Lua 5.4 twin OUT.lua, about LINES lines
each, for timing how fast a large script compiles and loads.

The script is ordinary code: constants, record and array types, global variables and many routines
in five shapes (integer loops with a case, string building with Copy/Pos/IntToStr, a dynamic array
filled and summed, a while loop over a record, a repeat loop with nested ifs), each with its own
numbers, and a main block that calls every routine once and prints a checksum. Running it takes
well under a millisecond; compiling it is the work. The Lua twin computes the same checksum, so
compare.sh can check that both read the whole program. All values stay non-negative and below
2^31, so Pascal's div and mod agree with Lua's // and %.
"""
import sys


def routine(i):
    """The Pascal and Lua text of routine i, as two lists of lines."""
    a, b, c = 3 + i % 7, 11 + i % 13, 17 + i % 19
    shape = i % 5
    name = f"Calc{i}"
    if shape == 0:
        pas = [
            f"function {name}(A, B: Integer): Integer;",
            "var",
            "  I, Sum: Integer;",
            "  S: String;",
            "begin",
            f"  Sum := A * {a} + B;",
            f"  for I := 1 to {8 + i % 9} do",
            "  begin",
            f"    if (I mod {a} = 0) and (Sum > {b * 10}) then",
            f"      Sum := Sum + I * {c}",
            "    else",
            f"      Sum := Sum + (I xor {b}) div 2;",
            "    Sum := Sum mod 100000;",
            "  end;",
            "  case Sum mod 4 of",
            "    0: S := 'zero';",
            "    1: S := 'one';",
            "    2: S := 'two';",
            "  else",
            "    S := 'many';",
            "  end;",
            "  Result := Sum + Length(S);",
            "end;",
        ]
        lua = [
            f"function {name.lower()}(a, b)",
            f"  local sum = a * {a} + b",
            f"  for i = 1, {8 + i % 9} do",
            f"    if i % {a} == 0 and sum > {b * 10} then",
            f"      sum = sum + i * {c}",
            "    else",
            f"      sum = sum + (i ~ {b}) // 2",
            "    end",
            "    sum = sum % 100000",
            "  end",
            "  local s",
            "  local k = sum % 4",
            "  if k == 0 then s = 'zero'",
            "  elseif k == 1 then s = 'one'",
            "  elseif k == 2 then s = 'two'",
            "  else s = 'many' end",
            "  return sum + #s",
            "end",
        ]
    elif shape == 1:
        pas = [
            f"function {name}(A, B: Integer): Integer;",
            "var",
            "  Line, Part: String;",
            "  I, P: Integer;",
            "begin",
            f"  Line := 'r{i}';",
            f"  for I := 1 to {3 + i % 5} do",
            "    Line := Line + ',' + IntToStr(A * I + B);",
            f"  P := Pos(',', Line);",
            "  Part := Copy(Line, P + 1, 3);",
            "  if Length(Part) > 2 then",
            f"    Result := Length(Line) * {a} + P",
            "  else",
            f"    Result := Length(Line) + {b};",
            "end;",
        ]
        lua = [
            f"function {name.lower()}(a, b)",
            f"  local line = 'r{i}'",
            f"  for i = 1, {3 + i % 5} do",
            "    line = line .. ',' .. tostring(a * i + b)",
            "  end",
            "  local p = string.find(line, ',', 1, true)",
            "  local part = string.sub(line, p + 1, p + 3)",
            "  if #part > 2 then",
            f"    return #line * {a} + p",
            "  else",
            f"    return #line + {b}",
            "  end",
            "end",
        ]
    elif shape == 2:
        n = 6 + i % 11
        pas = [
            f"function {name}(A, B: Integer): Integer;",
            "var",
            "  Values: TIntArray;",
            "  I, Total: Integer;",
            "begin",
            f"  SetLength(Values, {n});",
            f"  for I := 0 to {n - 1} do",
            f"    Values[I] := (A + I * {a}) mod {b + 50};",
            "  Total := B;",
            f"  for I := {n - 1} downto 0 do",
            "    if Values[I] > Total mod 50 then",
            "      Total := Total + Values[I]",
            "    else",
            f"      Total := Total + {c};",
            "  Result := Total mod 1000000;",
            "end;",
        ]
        lua = [
            f"function {name.lower()}(a, b)",
            "  local values = {}",
            f"  for i = 0, {n - 1} do",
            f"    values[i] = (a + i * {a}) % {b + 50}",
            "  end",
            "  local total = b",
            f"  for i = {n - 1}, 0, -1 do",
            "    if values[i] > total % 50 then",
            "      total = total + values[i]",
            "    else",
            f"      total = total + {c}",
            "    end",
            "  end",
            "  return total % 1000000",
            "end",
        ]
    elif shape == 3:
        pas = [
            f"function {name}(A, B: Integer): Integer;",
            "var",
            "  P: TPoint;",
            "  Steps: Integer;",
            "begin",
            f"  P.X := A mod {a + 5};",
            f"  P.Y := B mod {b + 5};",
            "  Steps := 0;",
            f"  while (P.X < {c + 20}) and (Steps < 40) do",
            "  begin",
            f"    P.X := P.X + {1 + i % 3};",
            "    P.Y := (P.Y * 3 + P.X) mod 997;",
            "    Steps := Steps + 1;",
            "  end;",
            "  Result := P.X + P.Y + Steps * Scale;",
            "end;",
        ]
        lua = [
            f"function {name.lower()}(a, b)",
            f"  local p = {{x = a % {a + 5}, y = b % {b + 5}}}",
            "  local steps = 0",
            f"  while p.x < {c + 20} and steps < 40 do",
            f"    p.x = p.x + {1 + i % 3}",
            "    p.y = (p.y * 3 + p.x) % 997",
            "    steps = steps + 1",
            "  end",
            "  return p.x + p.y + steps * scale",
            "end",
        ]
    else:
        pas = [
            f"function {name}(A, B: Integer): Integer;",
            "var",
            "  N, Acc: Integer;",
            "begin",
            "  N := 0;",
            f"  Acc := A + {a};",
            "  repeat",
            "    N := N + 1;",
            f"    if Acc mod 3 = 0 then",
            f"      Acc := Acc div 3 + {b}",
            "    else if Acc mod 3 = 1 then",
            f"      Acc := Acc + {c}",
            "    else",
            "    begin",
            "      Acc := Acc * 2 + B mod 7;",
            "      Counter := Counter + 1;",
            "    end;",
            f"  until (N >= {5 + i % 6}) or (Acc > 900000);",
            "  Result := Acc + N;",
            "end;",
        ]
        lua = [
            f"function {name.lower()}(a, b)",
            "  local n = 0",
            f"  local acc = a + {a}",
            "  repeat",
            "    n = n + 1",
            "    if acc % 3 == 0 then",
            f"      acc = acc // 3 + {b}",
            "    elseif acc % 3 == 1 then",
            f"      acc = acc + {c}",
            "    else",
            "      acc = acc * 2 + b % 7",
            "      counter = counter + 1",
            "    end",
            f"  until n >= {5 + i % 6} or acc > 900000",
            "  return acc + n",
            "end",
        ]
    pas.append("")
    lua.append("")
    return pas, lua


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_compile.py LINES OUT")
    lines, out = int(sys.argv[1]), sys.argv[2]
    pas = [
        "// Generated by bench/gen_compile.py: a large ordinary script for timing compilation.",
        "const",
        "  Scale = 3;",
        "  Limit = 1000000;",
        "type",
        "  TPoint = record X, Y: Integer; end;",
        "  TIntArray = array of Integer;",
        "var",
        "  Counter, Total: Integer;",
        "",
    ]
    lua = [
        "-- Generated by bench/gen_compile.py: the Lua twin of a large script for timing compilation.",
        "scale = 3",
        "counter = 0",
        "",
    ]
    # Each routine is about 18 lines and one line of the main block; stop when the text is long enough.
    count = 0
    while len(pas) + count + 8 < lines:
        p, l = routine(count)
        pas += p
        lua += l
        count += 1
    pas += ["begin", "  Counter := 0;", "  Total := 0;"]
    pas += [f"  Total := (Total + Calc{i}({i % 97}, {i % 89})) mod Limit;" for i in range(count)]
    pas += ["  Print(IntToStr(Total) + ' ' + IntToStr(Counter));", "end."]
    lua += ["local total = 0"]
    lua += [f"total = (total + calc{i}({i % 97}, {i % 89})) % 1000000" for i in range(count)]
    lua += ["print(total .. ' ' .. counter)"]
    with open(out + ".brnScript", "w") as f:
        f.write("\n".join(pas) + "\n")
    with open(out + ".lua", "w") as f:
        f.write("\n".join(lua) + "\n")


if __name__ == "__main__":
    main()
