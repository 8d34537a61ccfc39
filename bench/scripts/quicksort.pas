{ Quicksort of 200,000 pseudo-random integers in a dynamic array; the checksum is a hash of the
  sorted array and the number of pairs out of order (0). }
{$mode objfpc}
program bench_quicksort;
var a: array of Integer; n, i, seed, check, unordered: Integer;

procedure Sort(Lo, Hi: Integer);
var i, j, pivot, t: Integer;
begin
  i := Lo;
  j := Hi;
  pivot := a[(Lo + Hi) div 2];
  repeat
    while a[i] < pivot do i := i + 1;
    while a[j] > pivot do j := j - 1;
    if i <= j then
    begin
      t := a[i];
      a[i] := a[j];
      a[j] := t;
      i := i + 1;
      j := j - 1;
    end;
  until i > j;
  if Lo < j then Sort(Lo, j);
  if i < Hi then Sort(i, Hi);
end;

begin
  n := 200000;
  SetLength(a, n);
  seed := 42;
  for i := 0 to n - 1 do
  begin
    seed := (seed * 75 + 74) mod 65537;
    a[i] := seed;
  end;
  Sort(0, n - 1);
  check := 0;
  unordered := 0;
  for i := 0 to n - 1 do
  begin
    check := (check * 31 + a[i]) mod 1000003;
    if i > 0 then
      if a[i - 1] > a[i] then unordered := unordered + 1;
  end;
  WriteLn(check, ' ', unordered);
end.
