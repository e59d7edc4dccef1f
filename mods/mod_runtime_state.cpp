// The mod runtime's one process-wide record.
#include "mods/mod_runtime_internal.h"

namespace CorvaneV4 {

RuntimeMods& state()
{
    static RuntimeMods mods;
    return mods;
}

}  // namespace CorvaneV4
