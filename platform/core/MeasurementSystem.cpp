/*
 * Asks ICU for the locale's measurement system; only the US system counts as non-metric, and any
 * ICU failure counts as metric.
 */
#include "core/MeasurementSystem.h"

#include <unicode/ulocdata.h>

namespace core {

bool usesMetricSystem(const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const UMeasurementSystem system = ulocdata_getMeasurementSystem(locale.identifier().c_str(), &status);
    if (U_FAILURE(status)) return true;
    return system != UMS_US;
}

}  // namespace core
