#include "processing/SensitivityMeasure.h"

#include <cmath>

#include "processing/CalibrationShared.h"
#include "processing/SliderValue.h"

namespace {

float meanOf(const float* v, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) sum = sum + v[i];
    return sum / static_cast<float>(n);
}

} // namespace

void SensitivityMeasure::Sample(float height, float threshold)
{
    CalibrationFlagsRecord& flags = shared_.flags;
    SensitivityMeasureRecord& m = shared_.measure;
    if (flags.CalibrationRunning) {
        if (flags.CalibrationRestart) {
            flags.CalibrationRestart = false;
            m.step = 0;
        }
        if (flags.CalibrationPointReset) {
            flags.CalibrationPointReset = false;
            m.xMean = 0.0f;
            m.yMean = 0.0f;
            m.xDone = false;
            m.yDone = false;
            m.xCount = 0;
            m.yCount = 0;
            m.xCollecting = true;
            m.yCollecting = true;
        }
        if (m.noiseCount <= 1000) {
            // The first 1000 profiles of calibrations measure the noise, once per run.
            if (m.noiseCount < 1000) {
                m.noiseSamples[m.noiseCount] = height;
                m.noiseCount = m.noiseCount + 1;
                if (m.noiseCount == 1000) m.noiseMean = meanOf(m.noiseSamples, 1000);
            } else {
                m.noiseCount = 1001;
            }
        } else if (flags.CalibrationHandshake == HandshakeWaiting && m.step == flags.CalibrationPointIndex) {
            const float twiceNoise = 2.0f * m.noiseMean;
            if (m.xLineMarker) {
                if (height > twiceNoise) {
                    if (m.xCount == 100) {
                        m.xMean = meanOf(m.xSamples, 100);
                        m.xCount = 101;
                        m.xCollecting = false;
                        m.xDone = true;
                    } else if (m.xCollecting && m.xCount < 100) {
                        m.xSamples[m.xCount] = height;
                        m.xCount = m.xCount + 1;
                    }
                    m.xLineMarker = false;
                }
            } else if (height > twiceNoise) {
                if (m.yCount == 100) {
                    m.yMean = meanOf(m.ySamples, 100);
                    m.yCount = 101;
                    m.yCollecting = false;
                    m.yDone = true;
                } else if (m.yCollecting && m.yCount < 100) {
                    m.ySamples[m.yCount] = height;
                    m.yCount = m.yCount + 1;
                }
            }
        }
    }
    if (m.xDone && m.yDone) FinishStep(threshold);
}

void SensitivityMeasure::FinishStep(float threshold)
{
    CalibrationFlagsRecord& flags = shared_.flags;
    SensitivityMeasureRecord& m = shared_.measure;
    flags.CalibrationRunning = false;
    if (m.step >= 0 && m.step < 4) {
        m.stepMeans[m.step][0] = m.xMean;
        m.stepMeans[m.step][1] = m.yMean;
    }
    if (m.step == 3) {
        float sumX = 0.0f;
        float sumY = 0.0f;
        for (int k = 0; k < 4; ++k) {
            sumX = sumX + m.stepMeans[k][0];
            sumY = sumY + m.stepMeans[k][1];
        }
        const float averageX = sumX * 0.25f;
        const float averageY = sumY * 0.25f;
        const float level = averageX < averageY ? averageX : averageY;
        const int32_t gainX = edgeGainX_ != nullptr ? edgeGainX_->Get() : 15;
        const int32_t maxSensitivity = sensitivity_ != nullptr ? sensitivity_->Max() : 50;
        const int32_t s = ChooseSensitivity(level, threshold, gainX, maxSensitivity);
        if (sensitivity_ != nullptr) sensitivity_->Set(s);
        m.step = -1;
    }
    m.xMean = 0.0f;
    m.yMean = 0.0f;
    m.xDone = false;
    m.yDone = false;
    m.xCount = 0;
    m.yCount = 0;
    m.step = m.step + 1;
    flags.CalibrationHandshake = HandshakeReady;
    flags.CalibrationRunning = true;
    m.xCollecting = true;
    m.yCollecting = true;
}

int32_t SensitivityMeasure::ChooseSensitivity(float level, float threshold, int32_t edgeGainX,
                                              int32_t maxSensitivity)
{
    const float limit = threshold + 4.0f;
    const float power = std::ldexp(1.0f, edgeGainX);
    int32_t s = 1;
    if (level <= limit) {
        // A level that no sensitivity the slider offers can lift (0, for one) would search
        // forever; beyond the slider's maximum the answer is the maximum anyway.
        const int32_t last = maxSensitivity < 1 ? 1 : maxSensitivity;
        float v = 0.0f;
        do {
            const int32_t j = s;
            s = s + 1;
            const float fraction = static_cast<float>(j) * 0.01f;
            const float g = power * fraction;
            v = g * level;
            if (j >= last) break;
        } while (!(v > limit));
    }
    return s;
}
