#pragma once
#include <QString>

namespace amf {

// A number as text, the way the records, the database and the links expect
// it: ECMAScript's Number-to-String. Shortest text that reads back as the
// same double; 2.0 -> "2", -0 -> "0", NaN -> "NaN", exponent form only
// below 1e-6 and from 1e21 up ("1e+21", "1e-7").
QString numberToText(double value);

} // namespace amf
