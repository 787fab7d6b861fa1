// The extension module's only export: a multi-phase definition whose single
// exec slot runs the module body.
#include "module.h"

#include <cstring>
#include <new>
#include <string>

// The module object's layout, for its state marker below.
#define Py_BUILD_CORE
#include <internal/pycore_moduleobject.h>
#undef Py_BUILD_CORE

namespace {

// The interpreter marks a module executed by giving it a state block, even one
// of size 0, and then skips the exec slot on reload. The module keeps no
// state, so the mark is dropped: every execution of the module object, a
// reload included, runs the body again and makes new classes.
int exec_slot(PyObject* module) {
    int status = corvane::exec_module_body(module);
    auto* object = reinterpret_cast<PyModuleObject*>(module);
    PyMem_Free(object->md_state);
    object->md_state = nullptr;
    return status;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_slot)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "corvane",
    nullptr,  // no docstring: __doc__ is None
    0,        // no per-module state
    nullptr,  // no module-level functions
    nullptr,  // slots, attached at init
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_corvane(void) {
    // Imported as part of a package, the module carries its full dotted name.
    // The copy lives as long as the process, as the definition does.
    if (_Py_PackageContext != nullptr && std::strcmp(_Py_PackageContext, module_def.m_name) != 0) {
        static std::string full_name;
        try {
            full_name = _Py_PackageContext;
        } catch (...) {  // only the allocation can fail
            return PyErr_NoMemory();
        }
        module_def.m_name = full_name.c_str();
    }
    module_def.m_slots = module_slots;
    return PyModuleDef_Init(&module_def);
}
