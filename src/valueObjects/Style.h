#pragma once
// The display style a metadata object gives a property. No record styles its
// properties: each record class has one null style, and every property's
// style getter answers that one object.

namespace valueObjects {

struct Style {};

} // namespace valueObjects
