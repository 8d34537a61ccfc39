#pragma once
// File-name patterns as scripts know them from Windows: "*" any run of characters, "?" exactly
// one, letters compared without regard to case. "*.*" matches every name (also one without a dot),
// and a pattern ending in ".*" also matches the name without that extension ("a.*" matches "a").
#include <string_view>

namespace brn {

bool MatchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace brn
