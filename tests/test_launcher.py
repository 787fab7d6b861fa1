"""The program corvane_run, run in subprocesses.

A full run imports pandas, scikit-learn and statsmodels (seconds each), so
most cases here stop early: a `sitecustomize` on PYTHONPATH (which the program
honours) records what the started interpreter looks like and may end the run
with a status of its own. A refused command line never starts the
interpreter, so its record is never written.
"""
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

RUN = Path(sys.executable).with_name("corvane_run")
ENV_PYTHON = Path(sys.prefix, "bin", "python3")

# Records the started interpreter as the main module sees it while it imports
# site, then ends the run with CORVANE_TEST_EXIT when that is set.
RECORDER = """
import ctypes, json, os, sys

argc = ctypes.c_int()
argv = ctypes.POINTER(ctypes.c_wchar_p)()
ctypes.pythonapi.Py_GetArgcArgv(ctypes.byref(argc), ctypes.byref(argv))

def stream(s):
    if s is None:
        return None
    raw = getattr(s.buffer, "raw", s.buffer)
    return {"name": s.name, "encoding": s.encoding, "line_buffering": s.line_buffering,
            "write_through": s.write_through, "raw_mode": raw.mode, "buffered": raw is not s.buffer}

main = vars(sys.modules["__main__"])
record = {
    "argv": sys.argv,
    "saved_argv": [argv[i] for i in range(argc.value)],
    "saved_argv_end": argv[argc.value],
    "py_main": ctypes.pythonapi.Py_Main(0, None),
    "executable": sys.executable,
    "base_prefix": sys.base_prefix,
    "base_exec_prefix": sys.base_exec_prefix,
    "path0": sys.path[0],
    "no_site": sys.flags.no_site,
    "main": {k: main.get(k, "<absent>") for k in
             ("__name__", "__doc__", "__package__", "__spec__", "__cached__", "__file__")},
    "builtins": main.get("__builtins__") is __import__("builtins"),
    "streams": {n: stream(getattr(sys, n)) for n in ("stdin", "stdout", "stderr")},
}
with open(os.environ["CORVANE_TEST_RECORD"], "w") as f:
    json.dump(record, f)
if os.environ.get("CORVANE_TEST_EXIT"):
    raise SystemExit(int(os.environ["CORVANE_TEST_EXIT"]))
"""

REFUSAL = (
    "Error, the program tried to call itself with '{}' argument: '{}'. "
    "Build the program with the CMake option CORVANE_NO_REEXEC_CHECK=ON to switch this check off.\n"
)

WORKER_COMMANDS = [
    "from multiprocessing.resource_tracker import main; main(5)",
    "from multiprocessing.resource_tracker import main;main(12)",
    "from multiprocessing.semaphore_tracker import main; main(7)",
    "from multiprocessing.semaphore_tracker import main;main(0)",
    "from joblib.externals.loky.backend.resource_tracker import main; main(9, False)",
    "from multiprocessing.forkserver import main; main(3, 4, ['__main__'], **{'sys_path': []})",
]


@pytest.fixture
def site_dir(tmp_path):
    """A PYTHONPATH directory with the recorder."""
    d = tmp_path / "site"
    d.mkdir()
    (d / "sitecustomize.py").write_text(RECORDER)
    return d


def run(site_dir, args=(), exit_status=None, extra_path=(), **kwargs):
    """Runs the program; returns the completed process and the record (or None)."""
    record = site_dir.parent / "record.json"
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(site_dir), *map(str, extra_path)])
    env["CORVANE_TEST_RECORD"] = str(record)
    env.pop("CORVANE_TEST_EXIT", None)
    if exit_status is not None:
        env["CORVANE_TEST_EXIT"] = str(exit_status)
    kwargs.setdefault("executable", RUN)
    proc = subprocess.run([kwargs.pop("argv0", "corvane_run"), *args], env=env, capture_output=True,
                          text=True, timeout=300, **kwargs)
    return proc, json.loads(record.read_text()) if record.exists() else None


def package(root, name, init_text):
    """A package `name` under `root` whose __init__ is `init_text`; returns root."""
    (root / name).mkdir(parents=True)
    (root / name / "__init__.py").write_text(init_text)
    return root


def test_program_is_installed():
    assert RUN.is_file() and os.access(RUN, os.X_OK), f"{RUN} is missing: run ./scripts/setup"


@pytest.mark.parametrize("args", [
    [],
    ["-c", "import sys; " + WORKER_COMMANDS[0]],
])
def test_intact_run_prints_nothing_and_exits_0(site_dir, args):
    proc, record = run(site_dir, args)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "", "")
    assert record["argv"] == [str(RUN), *args]


def test_started_interpreter(site_dir):
    args = ["é", "--opt", "-c"]  # a trailing -c is never examined
    proc, record = run(site_dir, args, exit_status=7, argv0="some-other-name")
    assert proc.returncode == 7, proc.stderr
    # The executable's absolute path replaces the first argument, everywhere.
    assert record["argv"] == [str(RUN), *args]
    assert record["saved_argv"] == [str(RUN), *args]
    assert record["saved_argv_end"] is None
    assert record["py_main"] == 0
    assert record["path0"] == str(RUN.parent)
    # The build-time settings; site has since switched prefix to the venv.
    assert record["executable"] == str(ENV_PYTHON)
    assert record["base_prefix"] == record["base_exec_prefix"] == sys.base_prefix
    assert record["no_site"] == 0
    assert record["main"] == {"__name__": "__main__", "__doc__": None, "__package__": None,
                              "__spec__": None, "__cached__": None, "__file__": str(RUN)}
    assert record["builtins"] is True


@pytest.mark.parametrize("broken, init_text, last_line", [
    ("statsmodels", "raise ImportError('statsmodels is broken')", "ImportError: statsmodels is broken"),
    ("statsmodels", "raise RuntimeError('boom')", "RuntimeError: boom"),
    ("_virtualenv", "raise ImportError('no environment')", "ImportError: no environment"),
])
def test_failing_import_prints_traceback_from_main_module(site_dir, tmp_path, broken, init_text, last_line):
    (site_dir / f"{broken}.py").unlink(missing_ok=True)
    shadow = package(tmp_path / "shadow", broken, init_text)
    proc, _ = run(site_dir, extra_path=[shadow])
    assert proc.returncode == 1
    assert proc.stdout == ""
    lines = proc.stderr.splitlines()
    # site reports a broken _virtualenv.pth first; the program's traceback follows
    lines = lines[len(lines) - 1 - lines[::-1].index("Traceback (most recent call last):"):]
    assert lines[0] == "Traceback (most recent call last):"
    assert lines[1].startswith(f'  File "{RUN}", line ') and lines[1].endswith(", in <module>")
    assert lines[2] == f'  File "{shadow / broken / "__init__.py"}", line 1, in <module>'
    assert lines[-1] == last_line
    assert "importlib._bootstrap" not in proc.stderr


@pytest.mark.parametrize("code, status, stderr", [
    ("3", 3, ""),
    ("'leaving'", 1, "leaving\n"),
    ("None", 0, ""),
])
def test_system_exit_from_main_module_ends_the_program(site_dir, tmp_path, code, status, stderr):
    shadow = package(tmp_path / "shadow", "statsmodels", f"raise SystemExit({code})")
    proc, _ = run(site_dir, extra_path=[shadow])
    assert (proc.returncode, proc.stdout, proc.stderr) == (status, "", stderr)


@pytest.mark.parametrize("args, marker, text", [
    (["-c", "print(1)"], "-c", "print(1)"),
    (["x", "y", "-c", "print(1)", "z"], "-c", "print(1)"),
    (["-c", "print(1)", "--multiprocessing-fork"], "-c", "print(1)"),
    (["-c", "-m", "anyio.to_process"], "-c", "-m"),
    (["-c", "import sys; print(1)"], "-c", "import sys; print(1)"),
    (["-c", "import sys; import sys; " + WORKER_COMMANDS[0]], "-c", "import sys; import sys; " + WORKER_COMMANDS[0]),
    (["-c", "import sys;" + WORKER_COMMANDS[0]], "-c", "import sys;" + WORKER_COMMANDS[0]),
    (["-c", " " + WORKER_COMMANDS[0]], "-c", " " + WORKER_COMMANDS[0]),
    (["-c", "from multiprocessing.resource_tracker import main; main(x)"], "-c",
     "from multiprocessing.resource_tracker import main; main(x)"),
    (["-c", "from multiprocessing.resource_tracker import main; main("], "-c",
     "from multiprocessing.resource_tracker import main; main("),
    (["-c", "from multiprocessing.resource_tracker import main; main( 5)"], "-c",
     "from multiprocessing.resource_tracker import main; main( 5)"),
    (["-c", "%s %n %x é"], "-c", "%s %n %x é"),
    (["-m", "pip", "install"], "-m", "pip"),
    (["-m", "anyio"], "-m", "anyio"),
    (["-m", "anyio.to_process.x"], "-m", "anyio.to_process.x"),
    (["-m", "joblib.externals.loky.backend.popen_loky_posi"], "-m", "joblib.externals.loky.backend.popen_loky_posi"),
])
def test_reexecution_refused_before_the_interpreter_starts(site_dir, args, marker, text):
    proc, record = run(site_dir, args)
    assert (proc.returncode, proc.stdout, proc.stderr) == (2, "", REFUSAL.format(marker, text))
    assert record is None


@pytest.mark.parametrize("args", [
    *(["-c", command] for command in WORKER_COMMANDS),
    *(["-c", "import sys; " + command] for command in WORKER_COMMANDS),
    ["-c", "from multiprocessing.forkserver import main; main(-1, 8, ['__main__'],"],
    ["-c", "from multiprocessing.resource_tracker import main; main(5); anything()"],
    ["-m", "joblib.externals.loky.backend.popen_loky_posix", "--process-name", "x"],
    ["-m", "anyio.to_process"],
    ["--multiprocessing-fork", "-c", "print(1)"],
    ["x", "--multiprocessing-resource-tracker", "-m", "pip"],
    ["-c"],
    ["a", "b", "-m"],
    ["plain", "arguments", "only"],
])
def test_reexecution_allowed_starts_the_interpreter(site_dir, args):
    proc, record = run(site_dir, args, exit_status=7)
    assert (proc.returncode, proc.stdout, proc.stderr) == (7, "", "")
    assert record["argv"] == [str(RUN), *args]


@pytest.mark.parametrize("fd, name", [(0, "stdin"), (1, "stdout"), (2, "stderr")])
def test_closed_standard_stream_is_replaced_by_null_device(site_dir, fd, name):
    proc, record = run(site_dir, preexec_fn=lambda: os.close(fd))
    assert proc.returncode == 0
    stream = record["streams"][name]
    if name == "stdin":
        assert (stream["name"], stream["line_buffering"], stream["raw_mode"], stream["buffered"]) == (
            "/dev/null", True, "rb", True)
    else:
        assert stream == {"name": "/dev/null", "encoding": "utf-8", "line_buffering": False,
                          "write_through": True, "raw_mode": "wb", "buffered": False}
    others = {n: s for n, s in record["streams"].items() if n != name}
    assert all(s is not None and s["name"] == f"<{n}>" for n, s in others.items())


def test_unreadable_executable_path_does_not_start_the_interpreter(site_dir, tmp_path):
    # /proc/self/exe cannot be read back when the path exceeds what the link
    # can hold; such a copy must refuse to start.
    fd = os.open(tmp_path, os.O_RDONLY)
    depth = 0
    try:
        while len(str(tmp_path)) + depth * 201 < 4300:
            os.mkdir("d" * 200, dir_fd=fd)
            sub = os.open("d" * 200, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd, depth = sub, depth + 1
        with open(RUN, "rb") as src, open("corvane_run", "wb", opener=lambda p, f: os.open(p, f, 0o755, dir_fd=fd)) as dst:
            dst.write(src.read())
        proc, record = run(site_dir, executable="./corvane_run", preexec_fn=lambda: os.fchdir(fd), pass_fds=[fd])
    finally:
        os.close(fd)
    assert proc.returncode == 1
    assert proc.stdout == ""
    assert "/proc/self/exe" in proc.stderr
    assert record is None


@pytest.fixture(scope="module")
def unchecked_program(tmp_path_factory):
    """corvane_run built with CORVANE_NO_REEXEC_CHECK=ON (an unoptimised build, to keep it quick)."""
    root = Path(__file__).resolve().parents[1]
    build = tmp_path_factory.mktemp("unchecked")
    import pybind11

    tools = {**os.environ, "PATH": os.pathsep.join([str(Path(sys.executable).parent), os.environ["PATH"]])}
    subprocess.run(["cmake", "-S", str(root), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                    "-DCORVANE_NO_REEXEC_CHECK=ON", f"-DPython_EXECUTABLE={sys.executable}",
                    f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"], check=True, capture_output=True, env=tools)
    subprocess.run(["cmake", "--build", str(build), "--target", "corvane_run"], check=True, capture_output=True,
                   env=tools)
    return build / "corvane_run"


def test_build_option_switches_the_reexecution_check_off(site_dir, unchecked_program):
    # The command line that the default build refuses starts the interpreter.
    proc, record = run(site_dir, ["-c", "print(1)"], exit_status=0, executable=unchecked_program)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "", "")
    assert record is not None and record["argv"][1:] == ["-c", "print(1)"]
