/*
 * Observer and unit counters are thread-local, so tracing one thread leaves drawing on others
 * alone.
 */
#include "platform/TextTrace.h"

#include <utility>

namespace {
thread_local TTextTrace Trace;
thread_local int UnitDepth = 0, UnitCount = 0;
} // namespace

TTextTrace SetTextTrace(TTextTrace trace)
{
    std::swap(Trace, trace);
    return trace;
}

const TTextTrace *CurrentTextTrace() { return Trace ? &Trace : nullptr; }

TTextTraceUnit::TTextTraceUnit()
{
    // Nested units raise only the depth: outer, inner, then another outer give 1, 1, 2.
    if (UnitDepth++ == 0)
        ++UnitCount;
}

TTextTraceUnit::~TTextTraceUnit() { --UnitDepth; }

int CurrentTextTraceUnit() { return UnitDepth > 0 ? UnitCount : 0; }
