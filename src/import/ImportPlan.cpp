/*
 * Picks the first verdict that fits: 500 bytes to copy with 500 free is not enough space.
 */
#include "import/ImportPlan.h"

namespace folvia {

ImportPlan::Decision ImportPlan::decision() const
{
    if (candidates.empty())
        return Decision::finishAtOnce;
    if (freeBytes && copyBytes >= *freeBytes)
        return Decision::notEnoughSpace;
    if (copyBytes <= 0)
        return Decision::runAtOnce;
    return Decision::confirm;
}

}
