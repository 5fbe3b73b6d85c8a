// Named points after each file operation of the self-update, where a test-hooks build
// lets tests stop the process or make the operation report a failure.
#pragma once
#include <functional>
#include <string_view>
#include <system_error>

namespace orvelle {

// The hook sees each point's name; it may end the process itself (a kill), or answer an
// error that the caller then treats as the failure of the operation it just did.
using FaultHook = std::function<std::error_code(std::string_view point)>;

// Test-hooks builds only; elsewhere the hook is never called.
void set_fault_hook(FaultHook hook);

// No error unless a test asked for one at this point.
std::error_code fault_point(std::string_view point);

}  // namespace orvelle
