#pragma once
// Cutting, replacing and stripping texts, and the random numbers of the catalogue.
#include <cstdint>
#include <string>
#include <string_view>

namespace brn {

class NativeCall;

namespace strings {

// Characters startPos..endPos (1-based; positions outside the text contribute nothing), then
// characters 0 to 32 trimmed from both ends.
std::string SubStr(std::string_view source, std::int64_t startPos, std::int64_t endPos);
// Every non-overlapping match of oldPattern, compared without regard to ASCII letter case,
// replaced by newPattern; an empty oldPattern changes nothing.
std::string ReplaceAll(std::string_view s, std::string_view oldPattern, std::string_view newPattern);
std::string StripChar(std::string_view text, char ch);

// The catalogue's generator: seeded from the clock at start and by Randomize. Random(range) is
// 0 .. range-1 with equal chances; 0 for a range of 0 or below.
void Randomize();
std::int32_t Random(std::int32_t range);

}  // namespace strings

// Catalogue routines.
bool Native_SubStr(NativeCall& call);
bool Native_strReplaceAll(NativeCall& call);
bool Native_strStripChar(NativeCall& call);
bool Native_Randomize(NativeCall& call);
bool Native_Random(NativeCall& call);

}  // namespace brn
