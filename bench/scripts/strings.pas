{ String building: concatenation, IntToStr, Pos, Copy and Length over 200,000 rounds, with a
  line that grows by appending and is searched and emptied when it passes 1,000 characters. }
{$mode objfpc}{$H+}
program bench_strings;
uses SysUtils;
var s, t, u, line: String; i, p, total: Integer;
begin
  total := 0;
  line := '';
  for i := 1 to 200000 do
  begin
    s := 'item' + IntToStr(i);
    t := s + ':' + IntToStr(i * 7 mod 1000);
    p := Pos(':', t);
    u := Copy(t, p + 1, Length(t) - p);
    total := total + Length(u) + p;
    line := line + Copy(s, 4, 3);
    if Length(line) > 1000 then
    begin
      total := total + Pos('99', line);
      line := '';
    end;
  end;
  WriteLn(total, ' ', Length(line));
end.
