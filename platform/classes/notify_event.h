#pragma once
// TNotifyEvent: an event of a native object, "procedure (Sender: TObject)". Handler is what the
// object calls; Data is the binding layer's own record of what the handler stands for (a script
// procedure), so that reading the event back gives the same value.
#include <any>
#include <functional>

namespace brn {

class TObject;

struct TNotifyEvent {
  std::function<void(TObject& sender)> Handler;
  std::any Data;
  explicit operator bool() const noexcept { return static_cast<bool>(Handler); }
};

}  // namespace brn
