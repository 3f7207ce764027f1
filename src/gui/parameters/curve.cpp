#include "curve.hpp"

namespace quarn::gui {

template class Curve<3>;
template class Curve<5>;
template class Curve<8>;
template class Curve<10>;

} // namespace quarn::gui
