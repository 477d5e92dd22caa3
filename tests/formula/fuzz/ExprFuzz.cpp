/*
 * Runs each libFuzzer input of at most 4096 bytes, embedded zeros included, as formula text.
 */
#include "ExprFuzzBody.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    RunFormulaInput(std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}
