/*
 * Gives a controller's forfeit one Python exception type, whether it is thrown in C++ and
 * translated by pybind11 or raised directly with a finished message. Both ways read the type that
 * bind_forfeit stores, so that must run first.
 */
#include "forfeit.h"

#include <string>

#include "sandlark/workbench/episode.h"
#include "values.h"

namespace python_module {

namespace {
PyObject* forfeit_type = nullptr;

std::string forfeit_message(const ControllerForfeit& forfeit) {
    return std::string("the ") + side_name(forfeit.left) +
           " side's controller forfeited: " + forfeit.what() +
           (forfeit.frame ? " at frame " + std::to_string(*forfeit.frame) : "");
}
}  // namespace

void bind_forfeit(py::module_& m) {
    static py::exception<ControllerForfeit> type(m, "ControllerForfeit", PyExc_RuntimeError);
    forfeit_type = type.ptr();
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            // EpisodeForfeit is caught first, or its environment number would be lost; exceptions
            // of other types leave this function and pass to pybind11's other translators.
            if (thrown) std::rethrow_exception(thrown);
        } catch (const EpisodeForfeit& forfeit) {
            const std::string where = "environment " + std::to_string(forfeit.episode) + ": ";
            PyErr_SetString(forfeit_type, (where + forfeit_message(forfeit)).c_str());
        } catch (const ControllerForfeit& forfeit) {
            PyErr_SetString(forfeit_type, forfeit_message(forfeit).c_str());
        }
    });
}

void raise_forfeit(const std::string& message) {
    PyErr_SetString(forfeit_type, message.c_str());
    throw py::error_already_set();
}

}  // namespace python_module
