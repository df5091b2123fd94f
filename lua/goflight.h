// GoFlight cockpit modules as `gfd` reaches them: a backend interface (absent on this platform) and the values record.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vexlor::lua {

/// What a unit reports (`GetValues`): buttons 0..63, eight dials, levers and selectors.
struct GoFlightValues {
  std::uint32_t buttons[2] = {};
  std::int16_t dials[8] = {};
  std::uint8_t levers[8] = {};
  std::uint8_t selectors[8] = {};
};

inline constexpr int kGoFlightModels = 20;

/// The vendor's library behind the models 0..19. Every call may come from any thread.
class GoFlight {
 public:
  virtual ~GoFlight() = default;
  virtual int units(int model) = 0;
  virtual bool setBrightness(int model, int unit, int level) = 0;
  /// Indicator bits, nullopt when the model has none.
  virtual std::optional<std::uint32_t> indicators(int model, int unit) = 0;
  virtual bool setIndicators(int model, int unit, std::uint32_t bits) = 0;
  virtual bool setDisplay(int model, int unit, int display, std::string_view text) = 0;
  virtual bool values(int model, int unit, GoFlightValues& out) = 0;
  /// GFWP6 indicator colours as red, green, blue percentages.
  virtual bool setColour(int model, int unit, int light, int red, int green, int blue) = 0;
  /// Who is told, on the backend's own thread, when a unit's controls change (its model and
  /// unit); empty: nobody. Once this returns the previous handler is no longer called.
  virtual void setInputHandler(std::function<void(int model, int unit)> handler) { (void)handler; }
};

/// The vendor's library as this platform has it: none exists on Linux, so the result is always
/// null (GoFlight support off); with `NoGFDEV` set nothing is even looked for.
std::unique_ptr<GoFlight> loadGoFlight(bool noGfdev);

}  // namespace vexlor::lua
