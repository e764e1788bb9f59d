#pragma once
// Screen densities in the three classes the skins are drawn for.

#include <QtGlobal>

namespace views {

class DPIClassification {
public:
    static constexpr int DPI_160 = 160;
    static constexpr int DPI_240 = 240;
    static constexpr int DPI_320 = 320;

    // The class of a screen of dpi dots per inch: below 200 is 160, below
    // 280 is 240, anything denser 320.
    static int classify(qreal dpi)
    {
        if (dpi < 200)
            return DPI_160;
        if (dpi < 280)
            return DPI_240;
        return DPI_320;
    }
};

} // namespace views
