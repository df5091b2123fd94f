// The module's hold on the simulator's PDK: the services holder and the plug-in with its four callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "abi/pdk_abi.h"
#include "host/lifecycle/panels_link.h"

namespace vexlor::host {

/// The PDK services the module uses, each null-safe: absent services give "absent" answers.
class PdkServices {
 public:
  /// Queries the provider through `Panels` slot 712; null when there is no provider.
  static std::unique_ptr<PdkServices> obtain(const PanelsLink& panels);

  abi::IEventService* events() const { return events_; }
  std::optional<double> simTime() const;
  std::optional<double> simRate() const;
  /// The user object's name (UTF-8), or nullopt while there is none.
  std::optional<std::string> userObjectName() const;
  std::optional<std::uint32_t> userModeBits() const;
  bool registerMouseListener(abi::IMouseRectListener* listener) const;
  void unregisterMouseListener(abi::IMouseRectListener* listener) const;

 private:
  abi::IEventService* events_ = nullptr;
  abi::ISimTimeService* time_ = nullptr;
  abi::IUserObjectService* user_ = nullptr;
  abi::IMouseRectService* mouse_ = nullptr;
};

/// `MyMouseRectListenerCallback`: the gauge mouse-rectangle events the PDK reports, taken only
/// while a mouse macro is being made and only for clicks (not moves, releases, leaves or counts).
class MouseRectListener final : public abi::IMouseRectListener {
 public:
  struct Hooks {
    std::function<bool()> makingMacro;         ///< a mouse macro is being made
    std::function<void()> clearDisplay;        ///< the on-screen message display
    std::function<void(std::string_view)> log;
    std::function<void(std::uint32_t rectangle, std::uint32_t action)> toMacroMaker;
  };
  explicit MouseRectListener(Hooks hooks) : hooks_(std::move(hooks)) {}
  void MouseRectEvent(std::uint32_t rectId, std::uint32_t action) override;

 private:
  Hooks hooks_;
};

/// The module's PDK plug-in: registers one-second, frame, custom-render and message callbacks
/// on construction and unregisters them on destruction. Only the frame handler and the
/// loading-complete (407) handler do anything.
class CustomPDKObjectsPlugin {
 public:
  struct Handlers {
    std::function<void()> onFrame;
    std::function<void()> onLoadingComplete;
  };

  CustomPDKObjectsPlugin(const PdkServices& services, Handlers handlers);
  ~CustomPDKObjectsPlugin();
  CustomPDKObjectsPlugin(const CustomPDKObjectsPlugin&) = delete;
  CustomPDKObjectsPlugin& operator=(const CustomPDKObjectsPlugin&) = delete;

 private:
  class Callback;
  const PdkServices& services_;
  Handlers handlers_;
  std::unique_ptr<Callback> oneSecond_, frame_, customRender_, message_;
};

}  // namespace vexlor::host
