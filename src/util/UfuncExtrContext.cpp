/*
 * Holds the one generator context in a function-local static, built on first use.
 */
#include "util/UfuncExtrContext.h"

TGeneratorContext &GeneratorContext()
{
    static TGeneratorContext context;
    return context;
}
