// The state's own code for the fuzz target, built with the target's instrumentation (see
// CMakeLists.txt). clang 14 leaves the specialisations of State::on_tick unemitted: apply()
// reaches them through std::visit before their definition further down. They are instantiated
// here explicitly, so the fuzz build needs nothing of the library's sources changed.
#include "tws/state/state.cpp"

namespace tws {

template Applied State::on_tick(const TickPrice& m, WallTime now);
template Applied State::on_tick(const TickSize& m, WallTime now);
template Applied State::on_tick(const TickGeneric& m, WallTime now);
template Applied State::on_tick(const TickString& m, WallTime now);
template Applied State::on_tick(const TickOptionComputation& m, WallTime now);

}  // namespace tws
