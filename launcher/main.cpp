// corvane_run: embeds the interpreter it was built against and runs the
// module body as the main module `__main__`, after site and _virtualenv.
//
// Fixed when the program is built (see CMakeLists.txt):
//   CORVANE_PYTHON_HOME  root of the CPython installation (wide literal)
//   CORVANE_ENV_PYTHON   the build environment's bin/python3 (wide literal)
#include "corvane/module.h"
#include "launcher/reexec.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

// Exported by libpython, declared only in its internal headers.
extern "C" {
void _PyConfig_InitCompatConfig(PyConfig* config);
PyStatus _PyRuntime_Initialize(void);
}

namespace {

namespace py = corvane::py;

// The saved command line: decoded arguments (the first one the executable's
// path), null-terminated, kept for the life of the process.
int saved_argc = 0;
std::vector<wchar_t*> saved_argv;

}  // namespace

// Under the interpreter's names, so that code asking the process for its
// command line or its main entry finds this program's.
extern "C" __attribute__((weak, visibility("default"))) void Py_GetArgcArgv(int* argc, wchar_t*** argv) {
    *argc = saved_argc;
    *argv = saved_argv.data();
}

extern "C" __attribute__((weak, visibility("default"))) int Py_Main(int, wchar_t**) { return 0; }

namespace {

// The absolute path of the running executable, or nothing (with errno set)
// when the link cannot be read or names a path longer than 4095 bytes.
std::optional<std::string> executable_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n < 0) return std::nullopt;
    // A full buffer may hold a cut-off path: refuse it rather than guess.
    if (static_cast<size_t>(n) >= sizeof buf) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return std::string(buf, static_cast<size_t>(n));
}

void set_global_flags() {
    Py_DebugFlag = 0;
    Py_InspectFlag = 0;
    Py_InteractiveFlag = 0;
    Py_OptimizeFlag = 0;
    Py_DontWriteBytecodeFlag = 0;
    Py_NoUserSiteDirectory = 0;
    Py_IgnoreEnvironmentFlag = 0;
    Py_VerboseFlag = 0;
    Py_BytesWarningFlag = 0;
    Py_UTF8Mode = 0;
    // No warning when the platform libraries are not where a plain
    // interpreter would look for them.
    Py_FrozenFlag = 1;
    // The main module imports site itself, after sys has been set up.
    Py_NoSiteFlag = 1;
}

// Sets the process locale from the environment for its lifetime, then puts
// back the locale that was in force before.
class EnvironmentLocale {
public:
    EnvironmentLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        if (current != nullptr) previous_ = current;
        std::setlocale(LC_ALL, "");
    }
    ~EnvironmentLocale() {
        if (previous_) std::setlocale(LC_ALL, previous_->c_str());
    }
    EnvironmentLocale(const EnvironmentLocale&) = delete;
    EnvironmentLocale& operator=(const EnvironmentLocale&) = delete;

private:
    std::optional<std::string> previous_;
};

// Decodes the arguments into the saved command line, the executable's path in
// place of the first one (also when there is none). Returns the index of an
// argument that cannot be decoded, or nothing when all were decoded.
std::optional<int> save_command_line(int argc, char** argv, const std::string& exe) {
    EnvironmentLocale locale;
    int count = argc > 0 ? argc : 1;
    saved_argv.assign(static_cast<size_t>(count) + 1, nullptr);
    for (int i = 0; i < count; ++i) {
        const char* arg = i == 0 ? exe.c_str() : argv[i];
        saved_argv[static_cast<size_t>(i)] = Py_DecodeLocale(arg, nullptr);
        if (saved_argv[static_cast<size_t>(i)] == nullptr) return i;
    }
    saved_argc = count;
    return std::nullopt;
}

// The re-execution check runs unless the program was built without it.
#ifdef CORVANE_NO_REEXEC_CHECK
constexpr bool reexecution_check = false;
#else
constexpr bool reexecution_check = true;
#endif

// Refuses the command lines of workers that are not this program's.
bool refuse_reexecution(char** argv) {
    auto marker = corvane::launcher::refused_marker(
        std::span<const wchar_t* const>(saved_argv.data(), static_cast<size_t>(saved_argc)));
    if (!marker) return false;
    std::fprintf(stderr,
                 "Error, the program tried to call itself with '%s' argument: '%s'. "
                 "Build the program with the CMake option CORVANE_NO_REEXEC_CHECK=ON to switch this check off.\n",
                 argv[*marker], argv[*marker + 1]);
    return true;
}

// The configuration, cleared however initialisation ends.
struct Config {
    PyConfig config;
    Config() { _PyConfig_InitCompatConfig(&config); }
    ~Config() { PyConfig_Clear(&config); }
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;
};

void exit_on_failure(PyStatus status) {
    if (PyStatus_Exception(status)) Py_ExitStatusException(status);
}

int exec_main_module(PyObject* module) noexcept;

PyModuleDef_Slot main_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_main_module)},
    {0, nullptr},
};

PyModuleDef main_def = {
    PyModuleDef_HEAD_INIT,
    "__main__",
    nullptr,  // no docstring
    0,        // no per-module state
    nullptr,  // no module-level functions
    main_slots,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* init_main_module() { return PyModuleDef_Init(&main_def); }

// The interpreter's home, its runtime, the main module's entry, then the
// interpreter itself, configured with the decoded command line and signal
// handlers. Failures end the process.
void initialise_interpreter() {
    Py_SetPythonHome(CORVANE_PYTHON_HOME);
    exit_on_failure(_PyRuntime_Initialize());
    if (PyImport_AppendInittab("__main__", init_main_module) != 0) {
        std::fputs("corvane_run: cannot register the main module\n", stderr);
        std::exit(1);
    }
    Config config;
    config.config.install_signal_handlers = 1;
    exit_on_failure(PyConfig_SetArgv(&config.config, saved_argc, saved_argv.data()));
    exit_on_failure(Py_InitializeFromConfig(&config.config));
}

void set_sys(const char* name, py::handle value) {
    if (PySys_SetObject(name, value.ptr()) != 0) throw py::error_already_set();
}

py::object wide_text(const wchar_t* text) { return corvane::steal_or_throw(PyUnicode_FromWideChar(text, -1)); }

// sys.flags.no_site = 0, so that importing site does its work.
void clear_no_site_flag() {
    PyObject* flags = PySys_GetObject("flags");
    if (flags == nullptr || !PyTuple_Check(flags)) {
        corvane::raise(PyExc_RuntimeError, "sys.flags is missing");
    }
    py::tuple names = py::type::of(flags).attr("__match_args__");
    for (size_t i = 0; i < names.size(); ++i) {
        if (py::str(names[i]).cast<std::string>() != "no_site") continue;
        if (static_cast<Py_ssize_t>(i) >= PyTuple_GET_SIZE(flags)) break;
        // SetItem overwrites the slot without releasing what it held: take
        // over the slot's reference to the old value first.
        py::object previous = py::reinterpret_steal<py::object>(PyStructSequence_GetItem(flags, i));
        PyStructSequence_SetItem(flags, i, py::int_(0).release().ptr());
        return;
    }
    corvane::raise(PyExc_RuntimeError, "sys.flags has no no_site entry");
}

bool missing_or_none(const char* name) {
    PyObject* stream = PySys_GetObject(name);
    return stream == nullptr || stream == Py_None;
}

// A stream on the null device for each standard stream that the
// interpreter could not set up (a closed file descriptor, for one).
void replace_missing_streams() {
    py::module_ io = py::module_::import("io");
    if (missing_or_none("stdin")) {
        set_sys("stdin", io.attr("open")("/dev/null", "r", py::arg("buffering") = 1));
    }
    for (const char* name : {"stdout", "stderr"}) {
        if (!missing_or_none(name)) continue;
        py::object raw = io.attr("open")("/dev/null", "wb", py::arg("buffering") = 0);
        set_sys(name, io.attr("TextIOWrapper")(raw, py::arg("encoding") = "utf-8", py::arg("write_through") = true));
    }
}

// The warnings machinery. The result is the warnings module, or on
// interpreters whose _warnings uses multi-phase initialisation its
// definition, which is not ours to release.
void init_warnings() {
    PyObject* result = _PyWarnings_Init();
    if (result == nullptr) throw py::error_already_set();
    if (PyModule_Check(result)) Py_DECREF(result);
}

// Once the interpreter is up: sys.argv, the fixed executable and prefixes,
// site switched back on, the standard streams, warnings, then the import of
// a fresh __main__. Throws on failure.
void run_main_module() {
    Py_NoSiteFlag = 0;
    PySys_SetArgv(saved_argc, saved_argv.data());
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();

    set_sys("executable", wide_text(CORVANE_ENV_PYTHON));
    py::object home = wide_text(CORVANE_PYTHON_HOME);
    for (const char* name : {"prefix", "exec_prefix", "base_prefix", "base_exec_prefix"}) set_sys(name, home);

    clear_no_site_flag();
    replace_missing_streams();
    init_warnings();

    PyObject* modules = PyImport_GetModuleDict();
    if (PyDict_DelItemString(modules, "__main__") != 0) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
    }
    corvane::steal_or_throw(PyImport_ImportModule("__main__"));
}

// The main module's exec slot: the namespace of a main program, then site,
// _virtualenv and the module body.
int exec_main_module(PyObject* module) noexcept {
    try {
        py::dict ns = py::reinterpret_borrow<py::dict>(PyModule_GetDict(module));
        for (const char* name : {"__doc__", "__package__", "__spec__", "__cached__"}) ns[name] = py::none();
        ns["__file__"] = wide_text(saved_argv[0]);
        ns["__builtins__"] = py::module_::import("builtins");
    } catch (...) {
        corvane::restore_current_exception();
        return -1;
    }
    return corvane::exec_module_body(module, {"site", "_virtualenv"});
}

bool is_import_machinery(PyTracebackObject* entry) {
    PyCodeObject* code = PyFrame_GetCode(entry->tb_frame);
    bool frozen = PyUnicode_CompareWithASCIIString(code->co_filename, "<frozen importlib._bootstrap>") == 0;
    Py_DECREF(code);
    return frozen;
}

// After a failure: the traceback from the main module's own entry on,
// printed (SystemExit ends the process with its code there), then status 1.
[[noreturn]] void exit_with_pending_exception() {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    while (tb != nullptr && PyTraceBack_Check(tb) && is_import_machinery(reinterpret_cast<PyTracebackObject*>(tb))) {
        PyObject* next = reinterpret_cast<PyObject*>(reinterpret_cast<PyTracebackObject*>(tb)->tb_next);
        Py_XINCREF(next);
        Py_DECREF(tb);
        tb = next;
    }
    PyErr_Restore(type, value, tb);
    PyErr_PrintEx(0);
    Py_Exit(1);
}

int run(int argc, char** argv) {
    std::optional<std::string> exe = executable_path();
    if (!exe) {
        std::fprintf(stderr, "corvane_run: cannot read the path of the running program from /proc/self/exe: %s\n",
                     std::strerror(errno));
        return 1;
    }
    set_global_flags();
    if (std::optional<int> bad = save_command_line(argc, argv, *exe)) {
        std::fprintf(stderr, "corvane_run: cannot decode command line argument #%d\n", *bad);
        return 1;
    }
    Py_SetProgramName(saved_argv[0]);
    if (reexecution_check && refuse_reexecution(argv)) return 2;

    initialise_interpreter();
    try {
        run_main_module();
    } catch (...) {
        corvane::restore_current_exception();
    }
    if (PyErr_Occurred() != nullptr) exit_with_pending_exception();
    Py_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("corvane_run: out of memory\n", stderr);
    } catch (...) {
        std::fputs("corvane_run: start-up failed\n", stderr);
    }
    return 1;
}
