// The compile-time half of the classes plugin: every type, constant, class and member it gives
// scripts, in the order scripts have always seen them declared. A member whose text names a type
// that is not declared (TCollectionItemClass) is left out by the compiler.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/compiler/uPSCompiler.h"
#include "library/classes/uPSImport_Classes.h"

namespace brn {

namespace {

// Access must match the run-time side: in the root, stream and string bindings, RW members are
// registered with a reader and a writer, and RO members with a reader alone.
constexpr std::uint8_t RW = TPSClassItem::iptRW;
constexpr std::uint8_t RO = TPSClassItem::iptR;

// The types text names the property's own type first and then the index type, if there is one.
// "Integer" is a plain property, "TComponent Integer" is a TComponent indexed by an Integer, and
// "String String" is a String indexed by a String.
struct Prop {
  std::string_view name, types;
  std::uint8_t access;
};

// Adds a class below a parent given by name, then its methods, then its properties. The parent
// must already be declared, and the empty name marks the root. Names are Pascal identifiers, so
// TOBJECT and TObject mean the same class. The class is returned so that a caller can still mark
// it abstract.
TPSCompileTimeClass* Declare(TPSPascalCompiler& c, std::string_view parent, std::string_view name,
                             std::initializer_list<std::string_view> methods, std::initializer_list<Prop> props = {}) {
  TPSCompileTimeClass* cls = c.AddClassN(parent, name);
  for (const std::string_view m : methods) cls->RegisterMethod(m);
  for (const Prop& p : props) cls->RegisterProperty(p.name, p.types, p.access);
  return cls;
}

// Declares what scripts get even when the rest of the library is switched off. Each class follows
// its parent.
void DeclareRoot(TPSPascalCompiler& c) {
  c.AddTypeS("TComponentStateE",
             "(csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor, csUpdating, csFixups, "
             "csFreeNotification, csInline, csDesignInstance)");
  // The set type needs its element type, so the enumeration above has to come first.
  c.AddTypeS("TComponentState", "set of TComponentStateE");
  c.AddTypeS("TRect", "record Left, Top, Right, Bottom: Integer; end;");

  Declare(c, "", "TObject", {"constructor Create", "procedure Free"});
  Declare(c, "TObject", "TPersistent", {"procedure Assign(Source: TPersistent)"});
  Declare(c, "TPersistent", "TComponent",
          {"function FindComponent(AName: String): TComponent;", "constructor Create(AOwner: TComponent); virtual;",
           "procedure DestroyComponents", "procedure Destroying", "procedure FreeNotification(AComponent:TComponent)",
           "procedure InsertComponent(AComponent:TComponent)", "procedure RemoveComponent(AComponent:TComponent)"},
          {{"Owner", "TComponent", RW},
           {"Components", "TComponent Integer", RO},
           {"ComponentCount", "Integer", RO},
           {"ComponentIndex", "Integer", RW},
           {"ComponentState", "Byte", RO},
           {"Designinfo", "LongInt", RW},
           {"Name", "String", RW},
           {"Tag", "LongInt", RW}});
}

// Must run before DeclareClasses. TStringList names TDuplicates and TNotifyEvent, and
// TResourceStream names THandle; declared too late, those types would be unknown and the members
// using them would be dropped.
void DeclareTypesAndConstants(TPSPascalCompiler& c) {
  c.AddTypeS("TAlignment", "(taLeftJustify, taRightJustify, taCenter)");
  c.AddTypeS("THelpEvent", "function (Command: Word; Data: Longint; var CallHelp: Boolean): Boolean");
  c.AddTypeS("TGetStrProc", "procedure(const S: string)");
  // The order fixes the ordinals 0, 1 and 2. The Duplicates binding exchanges this type with the
  // run time as an integer, so reordering the names would change what a script's choice means.
  c.AddTypeS("TDuplicates", "(dupIgnore, dupAccept, dupError)");
  c.AddTypeS("TOperation", "(opInsert, opRemove)");
  c.AddTypeS("THANDLE", "Longint");
  c.AddTypeS("TNotifyEvent", "procedure (Sender: TObject)");

  // The first entry spells out the pair type because the element type is deduced from it; the bare
  // braces after it convert to that type. These values are the origins a script passes to Seek,
  // and the stream binding hands them on unchanged.
  for (const auto& [name, value] : {std::pair<std::string_view, std::int64_t>{"soFromBeginning", 0},
                                    {"soFromCurrent", 1},
                                    {"soFromEnd", 2}})
    c.AddConstantN(name, "Longint")->SetInt(value);
  // The codes become one-character strings of explicit length. Code 0 needs this: built from a C
  // string, toEOF would be empty instead of holding one zero character.
  for (const auto& [name, code] : {std::pair<std::string_view, std::int64_t>{"toEOF", 0},
                                   {"toSymbol", 1},
                                   {"toString", 2},
                                   {"toInteger", 3},
                                   {"toFloat", 4}})
    c.AddConstantN(name, "Char")->SetString(std::string(1, static_cast<char>(code)));
  // Open modes use the values 0 to 2 and share modes are multiples of 16, so the two can be added
  // without overlapping: fmOpenWrite 1 plus fmShareExclusive 16 is 17. fmCreate fills the 16 bits
  // of the Word that TFileStream takes as its mode. MSecPerDay is SecsPerDay times 1000 and still
  // fits a Longint.
  for (const auto& [name, value] : {std::pair<std::string_view, std::int64_t>{"fmCreate", 65535},
                                    {"fmOpenRead", 0},
                                    {"fmOpenWrite", 1},
                                    {"fmOpenReadWrite", 2},
                                    {"fmShareCompat", 0},
                                    {"fmShareExclusive", 16},
                                    {"fmShareDenyWrite", 32},
                                    {"fmShareDenyRead", 48},
                                    {"fmShareDenyNone", 64},
                                    {"SecsPerDay", 86400},
                                    {"MSecPerDay", 86400000},
                                    {"DateDelta", 693594}})
    c.AddConstantN(name, "Longint")->SetInt(value);
}

// The streams flag must equal the one given to BindStrings, and BindStreams belongs with it.
// Streams are declared in two parts around the string classes to keep the established order.
void DeclareClasses(TPSPascalCompiler& c, bool streams) {
  if (streams) {
    // TStream comes before TStrings because LoadFromStream and SaveToStream name it as a parameter
    // type. It is marked abstract: scripts work with its descendants.
    Declare(c, "TOBJECT", "TStream",
            {"function Read(Buffer:String;Count:LongInt):LongInt", "function Write(Buffer:String;Count:LongInt):LongInt",
             "function Seek(Offset:LongInt;Origin:Word):LongInt", "procedure ReadBuffer(Buffer:String;Count:LongInt)",
             "procedure WriteBuffer(Buffer:String;Count:LongInt)",
             "function CopyFrom(Source:TStream;Count:Integer):LongInt"},
            {{"Position", "LongInt", RW}, {"Size", "LongInt", RW}})
        ->abstract = true;
  }

  // Registered call by call rather than through Declare, because the stream-dependent members sit
  // between the others and their order has to be kept.
  TPSCompileTimeClass* strings = c.AddClassN("TPersistent", "TStrings");
  strings->abstract = true;
  strings->RegisterMethod("function Add(S: string): Integer;");
  strings->RegisterMethod("procedure Append(S: string);");
  strings->RegisterMethod("procedure AddStrings(Strings: TStrings);");
  strings->RegisterMethod("procedure Clear;");
  strings->RegisterMethod("procedure Delete(Index: Integer);");
  strings->RegisterMethod("function IndexOf(const S: string): Integer;");
  strings->RegisterMethod("procedure Insert(Index: Integer; S: string);");
  if (streams) {
    strings->RegisterMethod("procedure LoadFromFile(FileName: string);");
    strings->RegisterMethod("procedure SaveToFile(FileName: string);");
  }
  strings->RegisterMethod("procedure BeginUpdate;");
  strings->RegisterMethod("procedure EndUpdate;");
  strings->RegisterMethod("function Equals(Strings: TStrings): Boolean;");
  strings->RegisterMethod("procedure Exchange(Index1, Index2: Integer);");
  strings->RegisterMethod("function IndexOfName(Name: string): Integer;");
  // This depends on the same flag as TStream itself, so the parameter type is known whenever the
  // member is declared.
  if (streams) strings->RegisterMethod("procedure LoadFromStream(Stream: TStream);");
  strings->RegisterMethod("procedure Move(CurIndex, NewIndex: Integer);");
  if (streams) strings->RegisterMethod("procedure SaveToStream(Stream: TStream);");
  strings->RegisterMethod("procedure SetText(Text: PChar);");
  strings->RegisterMethod("function AddObject(S:String;AObject:TObject):integer");
  strings->RegisterMethod("function GetText:PChar");
  strings->RegisterMethod("function IndexofObject(AObject:tObject):Integer");
  strings->RegisterMethod("procedure InsertObject(Index:Integer;S:String;AObject:TObject)");
  strings->RegisterProperty("Count", "Integer", RO);
  strings->RegisterProperty("Text", "String", RW);
  strings->RegisterProperty("CommaText", "String", RW);
  strings->RegisterProperty("Strings", "String Integer", RW);
  // Makes Strings the default property, so a script can write List[0] for List.Strings[0].
  strings->SetDefaultPropertyName("Strings");
  strings->RegisterProperty("Objects", "TObject Integer", RW);
  strings->RegisterProperty("Names", "String Integer", RO);
  strings->RegisterProperty("Values", "String String", RW);
  strings->RegisterProperty("ValueFromIndex", "String Integer", RW);

  // The two events have the type TNotifyEvent, whose one argument is the Sender that the run-time
  // handler passes as a handle.
  Declare(c, "TStrings", "TStringList", {"function Find(S:String;var Index:Integer):Boolean", "procedure Sort"},
          {{"Duplicates", "TDuplicates", RW},
           {"Sorted", "Boolean", RW},
           {"OnChange", "TNotifyEvent", RW},
           {"OnChanging", "TNotifyEvent", RW}});
  // No default property is set for TBits, so a script has to write B.Bits[3] in full.
  Declare(c, "TObject", "TBits", {"function OpenBit:Integer"}, {{"Bits", "Boolean Integer", RW}, {"Size", "Integer", RW}});

  // The descendants rely on the TStream declared above under the same flag. TCustomMemoryStream
  // must precede its two descendants, and THandleStream must precede TFileStream.
  if (streams) {
    Declare(c, "TSTREAM", "THandleStream", {"constructor Create(AHandle:Integer)"}, {{"Handle", "Integer", RO}});
    Declare(c, "THandleStream", "TFileStream", {"constructor Create(FileName:String;Mode:Word)"});
    Declare(c, "TSTREAM", "TSTRINGSTREAM", {"constructor CREATE(ASTRING:STRING)"});
    Declare(c, "TSTREAM", "TCustomMemoryStream",
            {"procedure SaveToStream(Stream:TStream)", "procedure SaveToFile(FileName:String)"})
        ->abstract = true;
    Declare(c, "TCUSTOMMEMORYSTREAM", "TMemoryStream",
            {"procedure Clear", "procedure LoadFromStream(Stream:TStream)", "procedure LoadFromFile(FileName:String)",
             "procedure SetSize(NewSize:LongInt)"});
    // Instance and ResType are part of the signature scripts must supply, although the run-time
    // constructors read just the name or the id at position 1.
    Declare(c, "TCUSTOMMEMORYSTREAM", "TResourceStream",
            {"constructor Create(Instance:THandle;ResName:String;ResType:PChar)",
             "constructor CreateFromId(Instance:THandle;ResId:Integer;ResType:PChar)"});
  }

  // Declared whatever the streams flag says. With streams off, TStream is unknown, so the
  // constructor and HexToBinary fall under the rule for undeclared types and are left out.
  Declare(c, "TOBJECT", "TParser",
          {"constructor Create(Stream:TStream)", "procedure CheckToken(t:char)", "procedure CheckTokenSymbol(s:string)",
           "procedure Error(Ident:Integer)", "procedure ErrorStr(Message:String)", "procedure HexToBinary(Stream:TStream)",
           "function NextToken:Char", "function SourcePos:LongInt", "function TokenComponentIdent:String",
           "function TokenFloat:Extended", "function TokenInt:LongInt", "function TokenString:String",
           "function TokenSymbolIs(S:String):Boolean"},
          {{"SourceLine", "Integer", RO}, {"Token", "Char", RO}});

  // TCollection's members name TCollectionItem, which is declared after it: a placeholder makes the
  // name known first, and the declaration below completes it.
  c.AddClassN("TPERSISTENT", "TCollectionItem");
  Declare(c, "TPERSISTENT", "TCollection",
          {"function Owner : TPersistent", "function Add : TCollectionItem", "procedure BeginUpdate", "procedure Clear",
           "procedure EndUpdate", "function FindItemId( Id : Integer) : TCollectionItem",
           "function Insert( Index : Integer) : TCollectionItem"},
          {{"Count", "Integer", RO}, {"ItemClass", "TCollectionItemClass", RO}, {"Items", "TCollectionItem Integer", RW}});
  // TCollectionItem and TCollection name each other, so neither could be declared in full first.
  // By now TCollection exists and the constructor and the Collection property can refer to it.
  Declare(c, "TPERSISTENT", "TCollectionItem", {"Constructor Create( Collection : TCollection)"},
          {{"Collection", "TCollection", RW}, {"Id", "Integer", RO}, {"Index", "Integer", RW}, {"DisplayName", "String", RW}});
  Declare(c, "TCOLLECTION", "TOwnedCollection", {});
}

}  // namespace

// With enableClasses false, scripts get the root types and classes alone and enableStreams has no
// effect. The order of the three steps matters, since later ones name types from earlier ones.
void DeclareClassesLibrary(TPSPascalCompiler& c, bool enableStreams, bool enableClasses) {
  DeclareRoot(c);
  if (!enableClasses) return;
  DeclareTypesAndConstants(c);
  DeclareClasses(c, enableStreams);
}

}  // namespace brn
