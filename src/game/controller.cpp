/*
 * Lets a controller be given as a maker or as one plain function, wrapped in a maker that ignores
 * the side.
 */
#include "sandlark/game/controller.h"

NamedController::NamedController(std::string name, Controller function)
    : name(std::move(name)), make([function = std::move(function)](const MatchSide&) {
          return SideController{function, nullptr, nullptr};
      }) {}

NamedController::NamedController(std::string name, ControllerMaker make)
    : name(std::move(name)), make(std::move(make)) {}
