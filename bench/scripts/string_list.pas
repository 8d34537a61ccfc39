{ A TStringList of 200,000 generated name=value lines: filled, sorted, searched with IndexOf and
  Find, joined through Text (with CR LF line breaks, as the script's list writes them), and read
  through Names and Values. Keys are lower-case letters and digits, so the case-insensitive order
  is the byte order. }
{$mode objfpc}{$H+}
program bench_string_list;
uses Classes, SysUtils;
const N = 200000;

function MakeKey(Seed: Integer): String;
var Rest: Integer;
begin
  Result := '';
  Rest := Seed;
  repeat
    Result := Result + Chr(97 + Rest mod 26);
    Rest := Rest div 26;
  until Rest = 0;
end;

var
  L: TStringList;
  i, seed, total, idx: Integer;
  s, key: String;
begin
  L := TStringList.Create;
  L.LineBreak := #13#10;
  seed := 1;
  for i := 1 to N do
  begin
    seed := (seed * 75 + 74) mod 65537;
    L.Add(MakeKey(seed) + IntToStr(i) + '=' + IntToStr(seed mod 1000));
  end;
  L.Sorted := True;
  total := 0;
  for i := 0 to N div 1000 - 1 do
    total := total + Length(L[i * 1000]) * (i + 1) + Ord(L[i * 1000][1]);
  seed := 7;
  for i := 1 to 20000 do
  begin
    seed := (seed * 75 + 74) mod 65537;
    idx := (seed * 3) mod N;
    s := L[idx];
    total := total + L.IndexOf(s) mod 7;
    key := Copy(s, 1, Pos('=', s) - 1) + 'x';
    if L.Find(key, idx) then total := total + 1 else total := total + idx mod 13;
  end;
  s := L.Text;
  total := total + Length(s);
  for i := 0 to 19 do
  begin
    key := L.Names[i * 9973];
    total := total + Length(L.Values[key]) + Length(key);
  end;
  writeln(total, ' ', L.Count);
  L.Free;
end.
