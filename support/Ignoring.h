// Handlers that go on past a failing statement: the failure of one step is dropped so that the
// steps after it still run (a managed program that escapes one kill must still meet the next).
#pragma once

#include <exception>

namespace vt::support {

template <class F>
void ignoring(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

}  // namespace vt::support
