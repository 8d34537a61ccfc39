{ Records and arrays of records: 1,000 points updated field by field in 300 rounds, a record
  copied out and back, and a record handed to a routine by reference. }
{$mode objfpc}
program bench_records;
type
  TPoint = record
    X, Y: Integer;
    Hits: Integer;
  end;
var pts: array of TPoint; tmp: TPoint; i, round, sum: Integer;

procedure Touch(var P: TPoint; Delta: Integer);
begin
  P.Hits := P.Hits + 1;
  P.X := (P.X + Delta) mod 10007;
end;

begin
  SetLength(pts, 1000);
  for i := 0 to 999 do
  begin
    pts[i].X := i;
    pts[i].Y := i * 2;
    pts[i].Hits := 0;
  end;
  for round := 1 to 300 do
    for i := 0 to 998 do
    begin
      pts[i].X := (pts[i].X + pts[i + 1].Y) mod 10007;
      pts[i].Y := (pts[i].Y + pts[i].X) mod 1009;
      if pts[i].X mod 3 = 0 then
      begin
        tmp := pts[i];
        tmp.Y := tmp.Y + 1;
        pts[i] := tmp;
      end
      else
        Touch(pts[i], round);
    end;
  sum := 0;
  for i := 0 to 999 do
    sum := (sum + pts[i].X * 3 + pts[i].Y * 5 + pts[i].Hits) mod 1000003;
  WriteLn(sum);
end.
