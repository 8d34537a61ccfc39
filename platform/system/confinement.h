#pragma once
// Confinement of fuzz builds (BRN_FUZZ_BUILD): there every path the platform layer hands to the
// system lies inside one scratch folder made for the process, no program is started and nothing
// waits, so that a fuzzed script cannot touch the machine. In every other build nothing changes.
#include <string>

namespace brn {

#ifdef BRN_FUZZ_BUILD
inline constexpr bool kConfined = true;
#else
inline constexpr bool kConfined = false;
#endif

// The scratch folder of a confined build (made on first use, with a trailing "/"); empty in other
// builds.
const std::string& ScratchFolder();
// A system path ("/" delimiters) moved inside the scratch folder: the leading "/", "." and ".."
// parts are dropped, so the result never names anything outside it.
std::string ConfinePath(const std::string& path);

}  // namespace brn
