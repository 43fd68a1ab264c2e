// Runs a test body once with every summing kernel (vector width) this processor has, so the
// narrower kernels are checked too on machines that would never pick them.
#ifndef MAVO2_TESTS_KERNEL_VARIANTS_H
#define MAVO2_TESTS_KERNEL_VARIANTS_H

#include <gtest/gtest.h>

#include <string>

#include "resampler.h"

template <typename Body>
void ForEachKernel(Body body) {
    const mavo2::SumKernel saved = mavo2::ActiveKernel();
    for (mavo2::SumKernel k :
         {mavo2::SumKernel::kBase, mavo2::SumKernel::kAvx2, mavo2::SumKernel::kAvx512}) {
        if (!mavo2::KernelAvailable(k))
            continue;
        mavo2::UseKernel(k);
        SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(k)));
        body();
    }
    mavo2::UseKernel(saved);
}

#endif  // MAVO2_TESTS_KERNEL_VARIANTS_H
