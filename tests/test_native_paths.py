"""The native paths are taken where their proofs hold, and only there.

Every other test of the correlation kernels and the native row hashes compares
results with pandas, and those stay right when the engine falls back to pandas
(after a pandas change that a proof no longer accepts, say), or when a native
path falls back inside (to pandas' own matrix for a buffer the kernels refuse).
Here the kernels' own counts show that they computed the result, and a
profiler sees which pandas functions a call enters. The other side: where a
pandas option, a replaced function or a failing check makes a proof fail, the
steps run, and the report is the model's.
"""
import builtins
import contextlib
import ctypes
import functools
import gc
import importlib.machinery
import importlib.util
import subprocess
import sys
import types
from pathlib import Path

import numpy as np
import pandas as pd
import pandas.core.util.hashing
import pandas.util
import pytest

import corvane
from corvane import EDA
from reference import assert_same_report, check_engine_against_model, reference_report

pytestmark = pytest.mark.filterwarnings("ignore")

COUNTS = ("correlation_matrices", "float_columns_keyed", "float_columns_hashed")


def _kernel_counts_array():
    """The kernels' counts, read in place: the symbol is in the module's own
    symbol table (it is not exported), at a fixed distance from the module's
    one export."""
    path = corvane.__file__
    symbols = subprocess.run(["nm", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    offsets = {}
    for line in symbols.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] in ("PyInit_corvane", "corvane_kernel_counts"):
            offsets[fields[2]] = int(fields[0], 16)
    entry = ctypes.cast(ctypes.CDLL(path).PyInit_corvane, ctypes.c_void_p).value
    base = entry - offsets["PyInit_corvane"]
    return (ctypes.c_uint64 * len(COUNTS)).from_address(base + offsets["corvane_kernel_counts"])


def counted(fn):
    """fn's result, and how much each of the kernels' counts grew during it."""
    counts = _kernel_counts_array()
    before = list(counts)
    result = fn()
    return result, {name: after - was for name, after, was in zip(COUNTS, counts, before)}


def entered_during(fn):
    """fn's result, and the (code, frame locals) of every Python function it enters."""
    entered = []

    def profile(frame, event, arg):
        if event == "call":
            entered.append((frame.f_code, dict(frame.f_locals)))

    sys.setprofile(profile)
    try:
        result = fn()
    finally:
        sys.setprofile(None)
    return result, entered


def float_frame_with_missing_cells():
    rng = np.random.default_rng(5)
    values = rng.normal(size=(300, 4))
    values[rng.random(values.shape) < 0.05] = np.nan
    values[0] = np.nan  # every column has a missing cell
    df = pd.DataFrame(values, columns=["a", "b", "c", "d"])
    df["a_again"] = df["a"]
    return df


@pytest.mark.parametrize("method", ["pearson", "spearman"])
def test_plain_float_frame_takes_the_native_matrix_and_row_hashes(method):
    df = float_frame_with_missing_cells()
    (report, entered), grew = counted(
        lambda: entered_during(lambda: EDA().eda_report_and_score(df, corr_method=method))
    )

    assert not [code for code, _ in entered if code is pd.DataFrame.corr.__code__]
    # A float column with missing cells reaches pandas' hashing filled with text.
    hashing = pandas.core.util.hashing.hash_pandas_object.__code__
    hashed = [args["obj"] for code, args in entered if code is hashing]
    assert not [obj for obj in hashed if obj.dtype == object and (obj == "__NAN__").any()]
    assert report.schema["duplicate_cols_examples"] == [("a_again", "a")]
    # The kernels made the matrix and keyed all five columns; the columns
    # that differ from every other were told apart by hashes made natively.
    assert grew["correlation_matrices"] == 1
    assert grew["float_columns_keyed"] == 5
    assert grew["float_columns_hashed"] > 0


@pytest.mark.parametrize(
    "index",
    [
        pd.RangeIndex(300),
        pd.date_range("2021-01-01", periods=300, freq="h", tz="UTC"),
        pd.MultiIndex.from_arrays([np.arange(300) % 7, np.arange(300)]),
        pd.Index([f"r{i}" for i in range(300)]),
        pd.CategoricalIndex([f"r{i % 9}" for i in range(300)]),
    ],
    ids=["range", "datetime", "multi", "text", "categorical"],
)
def test_the_native_paths_hold_whatever_index_of_pandas_own(index):
    df = float_frame_with_missing_cells().set_axis(index)
    want, grew = counted(lambda: check_engine_against_model(corvane, df, {}))
    assert want["schema"]["duplicate_cols_examples"] == [("a_again", "a")]
    assert grew["correlation_matrices"] == 1 and grew["float_columns_keyed"] == 5


def test_counts_read_zero_growth_when_the_kernels_do_not_run():
    # Text columns only: no matrix, no float column.
    df = pd.DataFrame({"a": ["x", "y", "x"], "b": ["x", "y", "x"]})
    report, grew = counted(lambda: EDA().eda_report_and_score(df))
    assert report.schema["duplicate_cols_examples"] == [("b", "a")]
    assert grew == dict.fromkeys(COUNTS, 0)


# ---- pandas' options ---------------------------------------------------------------
#
# mode.use_inf_as_na makes fillna take ±inf for missing too, so the search runs
# its steps; the matrix stays native, its native part being a function of the
# array to_numpy gives (which honours the option itself). future.infer_string
# makes the filled column pandas' string type, so the search runs its steps
# too. That type needs pyarrow: without it (as in the pinned stack) the fill
# raises ImportError and the search ends there, and the selection of the
# numeric columns fails the same way before any matrix; with it, the call
# goes on to a native matrix. Either way the model, under the same options,
# says what the call gives.

INF, NAN = np.inf, np.nan

OPTION_FRAMES = {
    "inf-and-missing": {"a": [INF, NAN, 1.0, 2.0, 5.0], "b": [NAN, NAN, 1.0, 2.0, 5.0], "c": [1.0, 2.0, 3.0, -INF, 0.5]},
    "text-like-filled": {"a": [INF, NAN, 1.0, 2.0, 0.0], "c": ["inf", "__NAN__", "1.0", "2.0", "0.0"],
                         "d": [2.0, NAN, 1.0, INF, 3.0]},
    "equal-floats": {"a": [1.5, NAN, -0.0, 3.0, 1.0], "b": [1.5, NAN, -0.0, 3.0, 1.0], "c": [NAN, 2.0, 1.0, 4.0, 0.0]},
}

def model_makes_a_matrix(df, options):
    """Whether DataFrame.corr returns a matrix in the model's run."""
    made = []

    def profile(frame, event, arg):
        if event == "return" and frame.f_code is pd.DataFrame.corr.__code__ and arg is not None:
            made.append(arg)

    sys.setprofile(profile)
    try:
        reference_report(corvane, df, **options)
    except Exception:  # the engine must then raise it too, which the test checks
        pass
    finally:
        sys.setprofile(None)
    return bool(made)


# The matrix is native where the model's call makes one.
AS_THE_MODEL = "as the model"


@pytest.mark.parametrize("fid", OPTION_FRAMES)
@pytest.mark.parametrize("method", ["pearson", "spearman"])
@pytest.mark.parametrize(
    "option, value, native_hashes, native_matrix",
    [
        ("mode.use_inf_as_na", False, True, True),
        ("mode.use_inf_as_na", True, False, True),
        ("future.infer_string", False, True, True),
        ("future.infer_string", True, False, AS_THE_MODEL),
    ],
)
def test_native_paths_under_pandas_options(option, value, native_hashes, native_matrix, method, fid):
    df = pd.DataFrame(OPTION_FRAMES[fid])
    options = {"corr_method": method}
    with pd.option_context(option, value):
        if native_matrix == AS_THE_MODEL:
            native_matrix = model_makes_a_matrix(df, options)
        _, grew = counted(lambda: check_engine_against_model(corvane, df, options))
    assert (grew["float_columns_keyed"] > 0) is native_hashes
    assert grew["correlation_matrices"] == int(native_matrix)


def test_options_change_what_the_search_finds():
    # The cases where the option changes the answer, spelled out.
    with pd.option_context("mode.use_inf_as_na", True):
        inf_as_missing = EDA().eda_report_and_score(pd.DataFrame({"a": [INF, NAN], "b": [NAN, NAN]}))
        not_text = EDA().eda_report_and_score(pd.DataFrame({"a": [INF, NAN], "c": ["inf", "__NAN__"]}))
    assert inf_as_missing.schema["duplicate_cols_examples"] == [("b", "a")]
    assert not_text.schema["duplicate_cols_examples"] == []

    # Filled as pandas' string type, the two columns meet where pyarrow makes
    # that type; without pyarrow the fill fails and the search ends at once.
    df = pd.DataFrame({"a": [1.0, NAN, 3.0], "b": [1.0, NAN, 3.0]})
    with pd.option_context("future.infer_string", True):
        want = check_engine_against_model(corvane, df, {})
    expected = [("b", "a")] if importlib.util.find_spec("pyarrow") else []
    assert want["schema"]["duplicate_cols_examples"] == expected


# ---- a proof that cannot be made ---------------------------------------------------


CHECKED_FRAME = {"a": [1, 2, 3], "a2": [1, 2, 3], "f": [1.0, NAN, 2.0], "f2": [1.0, NAN, 2.0]}


class IndexOfAnUnreadableModule(pd.Index):
    pass


# A module name that no text encoding takes: reading it as text raises.
IndexOfAnUnreadableModule.__module__ = "pandas.\udc80"


def fillna_of_an_unreadable_file(monkeypatch):
    fillna = pd.core.generic.NDFrame.fillna
    monkeypatch.setattr(fillna, "__code__", fillna.__code__.replace(co_filename="pandas/core/generic\udc80.py"))
    return pd.DataFrame(CHECKED_FRAME)


def index_of_an_unreadable_module(monkeypatch):
    df = pd.DataFrame(CHECKED_FRAME)
    df.index = IndexOfAnUnreadableModule._simple_new(np.arange(3))
    return df


@pytest.mark.parametrize("make", [fillna_of_an_unreadable_file, index_of_an_unreadable_module])
def test_a_check_that_raises_leaves_the_search_to_the_steps(monkeypatch, make):
    # The fill's check, then the hashing's, raises UnicodeEncodeError: not
    # proven, so the steps hash the column, and the search goes on.
    df = make(monkeypatch)
    want, grew = counted(lambda: check_engine_against_model(corvane, df, {}))
    assert want["schema"]["duplicate_cols_examples"] == [("a2", "a"), ("f2", "f")]
    assert grew["float_columns_keyed"] == 0


def test_a_fill_of_other_defaults_is_left_to_pandas(monkeypatch):
    # pandas' fillna filling one missing cell at the most: "a" then keeps a
    # NaN, and is no copy of "c".
    monkeypatch.setitem(pd.core.generic.NDFrame.fillna.__kwdefaults__, "limit", 1)
    df = pd.DataFrame({"c": ["__NAN__", "__NAN__", "1.5"], "a": [NAN, NAN, 1.5]})
    want, grew = counted(lambda: check_engine_against_model(corvane, df, {}))
    assert want["schema"]["duplicate_cols_examples"] == []
    assert grew["float_columns_keyed"] == 0


def test_the_checks_hold_in_a_module_without_builtins(monkeypatch):
    # They import nothing and look no builtin up; the methods keep the
    # builtins they were made with.
    monkeypatch.delattr(corvane, "__builtins__")
    want, grew = counted(lambda: check_engine_against_model(corvane, pd.DataFrame(CHECKED_FRAME), {}))
    assert want["schema"]["duplicate_cols_examples"] == [("a2", "a"), ("f2", "f")]
    assert grew["float_columns_keyed"] == 2


# ---- a lookup that runs a caller's comparison --------------------------------------
#
# A key of the caller's in sys.modules with the hash of a module the checks
# look up: the lookup calls its __eq__, which here takes a class the checks
# have just found out of pandas' namespace. What the checks read after that
# is gone; the steps then run, and end the search where pandas' own import of
# that class fails.

CLASS_TAKEN_DURING_A_LOOKUP = """
import sys
sys.path.insert(0, {tests!r})

class Decoy(str):
    armed = False

    def __hash__(self):
        return hash("pandas.core.dtypes.base")

    def __eq__(self, other):
        if Decoy.armed:
            Decoy.armed = False
            del vars(sys.modules["pandas"])[{name!r}]
        return str.__eq__(self, other)

    __ne__ = str.__ne__

sys.modules[Decoy("decoy")] = None

import numpy as np
import pandas as pd
import corvane
from reference import assert_same_report, reference_report

df = pd.DataFrame({{"a": [1.0, np.nan, 2.0], "b": [1.0, np.nan, 2.0]}})
assert corvane.EDA().eda_report_and_score(df).schema["duplicate_cols_examples"] == [("b", "a")]
Decoy.armed = True
np.random.seed(0)
got = corvane.EDA().eda_report_and_score(df).to_dict()
assert not Decoy.armed and not hasattr(pd, {name!r})
np.random.seed(0)
assert_same_report(got, reference_report(corvane, df))
print(got["schema"]["duplicate_cols_examples"])
"""


@pytest.mark.parametrize("name", ["Series", "Categorical", "Index"])
def test_a_class_gone_after_its_check_leaves_the_search_to_the_steps(run_python, name):
    tests = str(Path(__file__).parent)
    proc = run_python(CLASS_TAKEN_DURING_A_LOOKUP.format(tests=tests, name=name), check=False)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.splitlines()[-1] == "[]"


# ---- keys in other forms than pandas' uint64 array ---------------------------------


def hashes_as_ints(hash_pandas_object):
    """A hashing that gives the same hashes as Python ints, in an object column."""

    def hashed(obj, index=True):
        return pd.Series([int(h) for h in hash_pandas_object(obj, index=index)], dtype=object)

    return hashed


class PandasWithUtil:
    """`pd` with another `util`: the rest is pandas'."""

    def __init__(self, util):
        self.util = util

    def __getattr__(self, name):
        return getattr(pd, name)


class Util:
    def __init__(self, as_ints_for):
        self.as_ints_for = as_ints_for

    def hash_pandas_object(self, obj, index=True):
        if obj.name in self.as_ints_for:
            return hashes_as_ints(pandas.util.hash_pandas_object)(obj, index=index)
        return pandas.util.hash_pandas_object(obj, index=index)


@pytest.mark.parametrize(
    "as_ints_for, want",
    [
        ({"b"}, [("b", "a")]),  # Python ints after the equal uint64 array
        ({"a"}, [("b", "a")]),  # the uint64 array after the equal Python ints
        ({"a", "b"}, [("b", "a")]),
        ({"c"}, [("b", "a")]),  # an unequal one turns the store over; later keys still meet
    ],
    ids=["ints-second", "ints-first", "both", "other"],
)
def test_keys_of_python_ints_meet_equal_uint64_keys(monkeypatch, as_ints_for, want):
    df = pd.DataFrame({"a": [1, 2, 3], "c": [7, 8, 9], "b": [1, 2, 3], "d": [7, 8, 9]})
    monkeypatch.setattr(corvane, "pd", PandasWithUtil(Util(as_ints_for)))
    got = check_engine_against_model(corvane, df, {})
    assert got["schema"]["duplicate_cols_examples"] == want + ([("d", "c")])


def test_keys_of_python_ints_meet_a_float_column_hashed_natively():
    # pandas' own hashing for the first columns, which the native path takes;
    # from the third on, a hashing of Python ints, found in pandas.util.
    util = vars(pandas.util)

    class Frame(pd.DataFrame):
        @property
        def _constructor(self):
            return Frame

        def __getitem__(self, key):
            if isinstance(key, str) and key == "a":  # the first column of every stage, in both runs
                util.pop("hash_pandas_object", None)
            if isinstance(key, str) and key == "a_ints":
                util["hash_pandas_object"] = hashes_as_ints(pandas.core.util.hashing.hash_pandas_object)
            return super().__getitem__(key)

    values = [1.5, NAN, -2.0, 0.0]
    df = Frame({"a": values, "b": [3.0, NAN, 1.0, 2.0], "a_ints": values, "b_again": [3.0, NAN, 1.0, 2.0]})
    try:
        report, grew = counted(lambda: check_engine_against_model(corvane, df, {}))
    finally:
        util.pop("hash_pandas_object", None)
    assert report["schema"]["duplicate_cols_examples"] == [("a_ints", "a"), ("b_again", "b")]
    assert grew["float_columns_keyed"] == 2


# ---- a rebound `pd` --------------------------------------------------------------
#
# The search reads pd.util.hash_pandas_object after each column's fill. When `pd`
# is the caller's, that read may change what the fill gives; the fill is then
# made in its place, and a hashing that is not pandas' gets that fill.


class SideEffectPandas:
    """`pd` whose first `util` read does `act(frame)`, and whose hashing is a
    caller's function around pandas' own."""

    def __init__(self, frame, act):
        self.frame, self.act, self.acted = frame, act, False

    @property
    def util(self):
        if not self.acted:
            self.acted = True
            self.act(self.frame)
        return types.SimpleNamespace(
            hash_pandas_object=lambda obj, index=True: pandas.util.hash_pandas_object(obj, index=index)
        )

    def __getattr__(self, name):
        return getattr(pd, name)


class SideEffectUtil:
    """pandas.util whose first hash_pandas_object read does `act(frame)`,
    then gives pandas' own hashing."""

    def __init__(self, frame, act):
        self.frame, self.act, self.acted = frame, act, False

    @property
    def hash_pandas_object(self):
        if not self.acted:
            self.acted = True
            self.act(self.frame)
        return pandas.core.util.hashing.hash_pandas_object

    def __getattr__(self, name):
        return getattr(pandas.util, name)


def util_getattr_acting(frame, act):
    """pandas.util's module __getattr__, doing `act(frame)` on its first call."""
    answer = pandas.util.__getattr__
    acted = []

    def __getattr__(name):
        if not acted:
            acted.append(name)
            act(frame)
        return answer(name)

    return __getattr__


# Where the read meets the caller's code: `pd` itself, pandas' `util`, or the
# module __getattr__ that pandas.util answers the name with.
READS_OF_PD_UTIL = {
    "pd": lambda monkeypatch, df, act: monkeypatch.setattr(corvane, "pd", SideEffectPandas(df, act)),
    "pandas.util": lambda monkeypatch, df, act: monkeypatch.setattr(pd, "util", SideEffectUtil(df, act)),
    "pandas.util.__getattr__": lambda monkeypatch, df, act: monkeypatch.setattr(
        pandas.util, "__getattr__", util_getattr_acting(df, act)
    ),
}


def infs_count_as_missing(frame):
    pd.set_option("mode.use_inf_as_na", True)


def write_into_the_first_column(frame):
    frame["a"].to_numpy()[0] = 2.0


@pytest.mark.parametrize("stand_in", READS_OF_PD_UTIL)
@pytest.mark.parametrize(
    "make, act",
    [
        # With ±inf missing, pandas' hashing of a's fill, made before,
        # raises: the search ends there, and d and e are never met.
        (lambda: {"a": [INF, NAN], "b": [NAN, NAN], "d": [1.0, NAN], "e": [1.0, NAN]}, infs_count_as_missing),
        (lambda: {"a": [1.0, NAN], "b": [2.0, NAN]}, write_into_the_first_column),
    ],
    ids=["option-set", "column-written"],
)
def test_a_read_of_pd_that_changes_the_fill_comes_after_it(monkeypatch, make, act, stand_in):
    def report(run):
        df = pd.DataFrame(make())
        with pd.option_context("mode.use_inf_as_na", False):
            READS_OF_PD_UTIL[stand_in](monkeypatch, df, act)
            return run(df)

    want = report(lambda df: reference_report(corvane, df))
    got = report(lambda df: EDA().eda_report_and_score(df).to_dict())
    assert_same_report(got, want)
    assert want["schema"]["duplicate_cols_examples"] == []


def test_a_rebound_pd_reaching_pandas_hashing_keeps_the_native_hashes(monkeypatch):
    # The fill is made in its place, and its hashes are still made natively.
    monkeypatch.setattr(corvane, "pd", PandasWithUtil(pandas.util))
    df = float_frame_with_missing_cells()
    want, grew = counted(lambda: check_engine_against_model(corvane, df, {}))
    assert want["schema"]["duplicate_cols_examples"] == [("a_again", "a")]
    assert grew["float_columns_keyed"] == 5


# ---- what a left-out step would have done --------------------------------------------
#
# The search leaves a column's fill, and pandas' hashing of it, out only where
# no caller could see the difference. Each case below sets up something a
# caller can see through (objects in a frame's attrs, which the fill
# deep-copies; an import hook, which pandas' own imports call; a class of the
# caller's in pandas' way; numpy's namespace), logs what it sees during the
# model's run and the engine's, each on a frame of its own, and the logs must
# agree as the reports do. `keyed` is how many columns are still hashed
# natively.


class DeepCopied:
    """An attrs value that logs each deep copy made of it, or of its copies."""

    def __init__(self, log):
        self.log = log

    def __deepcopy__(self, memo):
        self.log.append("deepcopy")
        return DeepCopied(self.log)


@contextlib.contextmanager
def attrs_deep_copied(log):
    values = np.random.default_rng(1).normal(size=(40, 4))
    values[0] = NAN
    df = pd.DataFrame(values, columns=list("abcd"))
    df.attrs = {"h": DeepCopied(log)}
    yield df


def write_into_a_fill(fill):
    """Makes the second column's fill differ from the first's, as only code
    that finds the fill itself could."""
    fill.iloc[0] = 99.0


class WritingIntoTheFill:
    """An attrs value whose deep copy, made at the end of a column's fill,
    does `write` to column b's fill."""

    def __init__(self, log, write=write_into_a_fill):
        self.log, self.write = log, write

    def __deepcopy__(self, memo):
        self.log.append("deepcopy")
        frame = sys._getframe(1)
        while frame is not None and frame.f_code is not pd.core.generic.NDFrame.__finalize__.__code__:
            frame = frame.f_back
        made = frame.f_locals if frame is not None else {}
        if made.get("method") == "fillna" and made["other"].name == "b":
            made = made["self"]
            if "fill" not in self.log:
                self.write(made)
            self.log.append("fill")
        return WritingIntoTheFill(self.log, self.write)


@contextlib.contextmanager
def attrs_copy_writing_into_the_fill(log):
    df = pd.DataFrame({"a": [1.0, NAN, 2.0], "b": [1.0, NAN, 2.0]})
    df.attrs = {"w": WritingIntoTheFill(log)}
    yield df


# What pandas' hashing makes of a fill that code wrote into: a missing cell is
# missing, not "__NAN__" (t holds that text where b's fill is now missing); a
# float or a text of the caller's class is asked for its text or its hash.


def write_a_missing_cell(fill):
    fill.iloc[0] = NAN


class LoggedFloat(float):
    log = None

    def __str__(self):
        LoggedFloat.log.append("str")
        return super().__str__()


class LoggedText(str):
    log = None

    def __hash__(self):
        LoggedText.log.append("hash")
        return super().__hash__()


@contextlib.contextmanager
def written_fill(log, write, columns):
    LoggedFloat.log = LoggedText.log = log
    df = pd.DataFrame(columns)
    df.attrs = {"w": WritingIntoTheFill(log, write)}
    try:
        yield df
    finally:
        LoggedFloat.log = LoggedText.log = None


@contextlib.contextmanager
def fill_written_with_a_missing_cell(log):
    columns = {"a": [1.0, NAN, 2.0], "b": [1.0, NAN, 2.0], "t": ["__NAN__", "__NAN__", "2.0"]}
    with written_fill(log, write_a_missing_cell, columns) as df:
        yield df


@contextlib.contextmanager
def fill_written_with_a_float_of_the_callers_class(log):
    def write(fill):
        fill.iloc[0] = LoggedFloat(3.0)

    with written_fill(log, write, {"a": [1.0, NAN, 2.0], "b": [1.0, NAN, 2.0]}) as df:
        yield df


@contextlib.contextmanager
def fill_written_with_a_text_of_the_callers_class(log):
    def write(fill):
        fill.iloc[1] = LoggedText("__NAN__")

    with written_fill(log, write, {"a": [1.0, NAN, 2.0], "b": [1.0, NAN, 2.0]}) as df:
        yield df


class PandasWritingIntoTheFill:
    """`pd` whose second `util` read finds the fill just made and writes into it."""

    def __init__(self, log):
        self.log = log

    @property
    def util(self):
        self.log.append("util")
        if self.log.count("util") == 2:
            for o in gc.get_objects():
                if type(o) is pd.Series and o.name == "filled second" and o.dtype == object:
                    write_into_a_fill(o)
        return pandas.util

    def __getattr__(self, name):
        return getattr(pd, name)


@contextlib.contextmanager
def pd_read_writing_into_the_fill(log):
    saved, corvane.pd = corvane.pd, PandasWritingIntoTheFill(log)
    try:
        yield pd.DataFrame({"filled first": [1.0, NAN, 2.0], "filled second": [1.0, NAN, 2.0]})
    finally:
        corvane.pd = saved


INF_AND_MISSING = {"a": [1.0, INF, NAN], "b": [1.0, NAN, NAN]}


@contextlib.contextmanager
def import_hook_counting_infs_as_missing(log):
    # A builtins.__import__ wrapper that, once pandas imports its hashing
    # module, makes ±inf count as missing: after that, "b" is no copy of "a".
    real = builtins.__import__

    def hook(name, globals=None, locals=None, fromlist=(), level=0):
        log.append((name, tuple(fromlist or ())))
        if name == "pandas.core.util.hashing":
            pd.set_option("mode.use_inf_as_na", True)
        return real(name, globals, locals, fromlist, level)

    with pd.option_context("mode.use_inf_as_na", False):
        builtins.__import__ = hook
        try:
            yield pd.DataFrame(INF_AND_MISSING)
        finally:
            builtins.__import__ = real


@contextlib.contextmanager
def hashing_module_answering_by_getattr(log):
    # The hashing module in sys.modules stands in by a module __getattr__,
    # which does the same.
    real = sys.modules["pandas.core.util.hashing"]
    stand_in = types.ModuleType(real.__name__)

    def answer(name):
        log.append(name)
        pd.set_option("mode.use_inf_as_na", True)
        return getattr(real, name)

    stand_in.__getattr__ = answer
    with pd.option_context("mode.use_inf_as_na", False):
        sys.modules[real.__name__] = stand_in
        try:
            yield pd.DataFrame(INF_AND_MISSING)
        finally:
            sys.modules[real.__name__] = real


@contextlib.contextmanager
def pandas_module_without_spec_answering_by_getattr(log):
    # An exact module with pandas' names but no __spec__, which the import
    # system then asks its module __getattr__ for.
    real = sys.modules["pandas"]
    stand_in = types.ModuleType("pandas")
    vars(stand_in).update(vars(real))
    del stand_in.__spec__

    def answer(name):
        log.append(name)
        raise AttributeError(name)

    stand_in.__getattr__ = answer
    sys.modules["pandas"] = stand_in
    try:
        yield pd.DataFrame({"a": [1.0, NAN, 2.0], "b": [1.0, NAN, 2.0]})
    finally:
        sys.modules["pandas"] = real


class CallersDtype(pd.api.extensions.ExtensionDtype):
    """A caller's registered dtype, which pandas asks in turn to make any dtype named by text."""

    name, type, log = "callers", object, None

    @classmethod
    def construct_from_string(cls, string):
        if CallersDtype.log is not None:
            CallersDtype.log.append(string)
        raise TypeError(f"Cannot construct a 'CallersDtype' from '{string}'")


@contextlib.contextmanager
def extension_dtype_of_the_callers(log):
    registry = pd.core.dtypes.base._registry
    registry.register(CallersDtype)
    CallersDtype.log = log
    try:
        yield pd.DataFrame({"a": [1.0, NAN, 2.0], "b": [1.0, NAN, 2.0]})
    finally:
        CallersDtype.log = None
        registry.dtypes.remove(CallersDtype)


class LazyModule(types.ModuleType):
    """A lazy-module class: logs every attribute read, and no read of __version__ may come through."""

    log = None

    def __getattribute__(self, name):
        if LazyModule.log is not None:
            LazyModule.log.append(name)
        if name == "__version__":
            raise KeyboardInterrupt
        return super().__getattribute__(name)


@contextlib.contextmanager
def pandas_of_a_lazy_module_class(log):
    df = pd.DataFrame({"a": [1.0, NAN, 2.0, 3.0], "b": [1.0, NAN, 2.0, 3.0], "c": [3.0, 1.0, 2.0, 0.0]})
    LazyModule.log = log
    pd.__class__ = LazyModule
    try:
        yield df
    finally:
        pd.__class__ = types.ModuleType
        LazyModule.log = None


@contextlib.contextmanager
def numpy_frombuffer_counted(log):
    # A hashing of Python ints for "b" turns the search's keys into tuples;
    # the steps make them without numpy.frombuffer.
    real = np.frombuffer

    def frombuffer(*args, **kwargs):
        log.append("frombuffer")
        return real(*args, **kwargs)

    saved = corvane.pd
    corvane.pd, np.frombuffer = PandasWithUtil(Util({"b"})), frombuffer
    try:
        yield pd.DataFrame({"a": [1, 2, 3], "c": [7, 8, 9], "b": [1, 2, 3], "d": [7, 8, 9]})
    finally:
        corvane.pd, np.frombuffer = saved, real


class CountedIndex(pd.Index):
    """A caller's index class, logging every len() taken of it."""

    log = None

    def __len__(self):
        if CountedIndex.log is not None:
            CountedIndex.log.append("len")
        return super().__len__()


@contextlib.contextmanager
def index_of_the_callers_class(log):
    df = pd.DataFrame({"a": [1.0, NAN, 2.0], "b": [1.0, NAN, 2.0]})
    df.index = CountedIndex._simple_new(np.array([10, 20, 30]))
    CountedIndex.log = log
    try:
        yield df
    finally:
        CountedIndex.log = None


class PlainLazyModule(types.ModuleType):
    """A lazy-module class that changes nothing but the module's class."""


def in_pandas_hashing():
    """Whether pandas' hashing of a column is under way."""
    frame = sys._getframe(2)
    while frame is not None and frame.f_code is not pandas.core.util.hashing.hash_pandas_object.__code__:
        frame = frame.f_back
    return frame is not None


class NumpyTurningLazy(str):
    """Text whose hash, as pandas' hashing of its column asks for it, gives
    numpy's module a lazy-module class."""

    log = None

    def __hash__(self):
        if NumpyTurningLazy.log is not None and in_pandas_hashing():
            NumpyTurningLazy.log.append("numpy turns lazy")
            np.__class__ = PlainLazyModule
        return str.__hash__(self)


@contextlib.contextmanager
def numpy_module_turning_lazy_during_the_search(log):
    # The object column is hashed between the float columns' keys.
    df = pd.DataFrame({"a": [1.0, NAN, 3.0], "o": pd.Series([NumpyTurningLazy("x"), "y", "z"], dtype=object),
                       "b": [1.0, NAN, 3.0], "c": [2.0, NAN, 5.0], "d": [2.0, NAN, 5.0]})
    NumpyTurningLazy.log = log
    try:
        yield df
    finally:
        NumpyTurningLazy.log = None
        np.__class__ = types.ModuleType


class Relabelling(str):
    """Text whose hash gives `column` a unique index again."""

    log = column = None

    def __hash__(self):
        if Relabelling.column is not None:
            Relabelling.log.append("relabel")
            Relabelling.column.index = pd.RangeIndex(3)
        return str.__hash__(self)


@contextlib.contextmanager
def fill_checking_the_labels(log):
    # The first column (the one df["a"] hands back) allows no duplicate labels
    # and has one: its fill raises DuplicateLabelError, which ends the
    # search. The later stages hash the object column, which relabels it.
    df = pd.DataFrame({"a": [1.0, NAN, 3.0], "b": [1.0, NAN, 3.0], "c": [2.0, NAN, 3.0], "d": [2.0, NAN, 3.0],
                       "o": pd.Series([Relabelling("x"), "y", "z"], dtype=object)})
    column = df["a"]
    column.flags.allows_duplicate_labels = False
    column.index = pd.Index([0, 0, 1])
    Relabelling.log, Relabelling.column = log, column
    try:
        yield df
    finally:
        Relabelling.log = Relabelling.column = None


class LoggedNamespace(dict):
    """A function's globals that log each name the function reads from them
    (the interpreter reads a dict subclass's items through __getitem__)."""

    log = None

    def __getitem__(self, name):
        if self.log is not None:
            self.log.append(name)
        return super().__getitem__(name)


@contextlib.contextmanager
def reading_a_logged_namespace(owner, name, log):
    """owner.name made again, the same code and defaults over a copy of its
    module's namespace that logs each read."""
    real = vars(owner)[name]
    namespace = LoggedNamespace(real.__globals__)
    copy = types.FunctionType(real.__code__, namespace, real.__name__, real.__defaults__, real.__closure__)
    copy.__kwdefaults__, copy.__qualname__ = real.__kwdefaults__, real.__qualname__
    namespace.log = log
    with replaced(owner, name, copy):
        yield


@contextlib.contextmanager
def corr_reading_another_namespace(log):
    with reading_a_logged_namespace(pd.DataFrame, "corr", log):
        yield pd.DataFrame({"a": [1.0, 2.0, 4.0, 3.0], "b": [2.0, 1.0, 5.0, 3.0], "c": [0.5, 1.5, 1.0, 2.0]})


@contextlib.contextmanager
def fill_reading_another_namespace(log):
    with reading_a_logged_namespace(pd.core.generic.NDFrame, "fillna", log):
        yield pd.DataFrame({"a": [1.0, NAN, 2.0], "b": [1.0, NAN, 2.0]})


@contextlib.contextmanager
def hashing_reading_another_namespace(log):
    with reading_a_logged_namespace(pandas.core.util.hashing, "hash_pandas_object", log):
        yield pd.DataFrame({"a": [1.0, NAN, 2.0, 3.0], "b": [1.0, NAN, 2.0, 3.0], "c": [1.0, 2.0, 5.0, 3.0]})


@contextlib.contextmanager
def replaced(owner, name, stand_in):
    """owner.name, an attribute of the owner's own, set to `stand_in` for the block."""
    real = getattr(owner, name)
    setattr(owner, name, stand_in)
    try:
        yield
    finally:
        setattr(owner, name, real)


def counting(log, fn):
    """A caller's function around `fn`, logging each call."""

    def counted(*args, **kwargs):
        log.append(fn.__name__)
        return fn(*args, **kwargs)

    return counted


def hashing_default_replaced(at, value):
    """pandas' hashing with its default `at` (index, encoding, key, categorize) set to `value`."""
    hashing = pandas.core.util.hashing.hash_pandas_object
    defaults = hashing.__defaults__
    return replaced(hashing, "__defaults__", defaults[:at] + (value,) + defaults[at + 1:])


EQUAL_FILLS = {"a": [1.0, NAN, 2.0], "b": [1.0, NAN, 2.0]}


@contextlib.contextmanager
def hashing_module_holding(name, stand_in):
    """pandas' hashing module holding `stand_in` as `name`, over two columns
    of equal fills."""
    with replaced(pandas.core.util.hashing, name, stand_in):
        yield pd.DataFrame(EQUAL_FILLS)


class KeyText(str):
    """A text of the caller's class, as a default of pandas' hashing. pandas'
    compiled hashing takes only a str itself, and raises."""


@contextlib.contextmanager
def hashing_key_of_a_text_class(log):
    key = pandas.core.util.hashing.hash_pandas_object.__defaults__[2]
    with hashing_default_replaced(2, KeyText(key)):
        yield pd.DataFrame(EQUAL_FILLS)


def counted_hash_object_array(log):
    """A caller's function around pandas' compiled hash_object_array, under its names."""
    real = pandas.core.util.hashing.hash_object_array
    counted = counting(log, real)
    counted.__module__, counted.__qualname__ = real.__module__, real.__qualname__
    return counted


class NamedAsCythonsFunction:
    """A callable of a class named as Cython's function type."""

    def __init__(self, fn):
        self.fn, self.__module__, self.__qualname__ = fn, fn.__module__, fn.__qualname__

    def __call__(self, *args, **kwargs):
        return self.fn(*args, **kwargs)


# A class's name is its type's whole name, module and all.
NamedAsCythonsFunction.__name__ = "{0.__module__}.{0.__name__}".format(type(pandas.core.util.hashing.hash_object_array))


@contextlib.contextmanager
def compiled_hashing_of_a_class_named_as_cythons(log):
    with hashing_module_holding("hash_object_array", NamedAsCythonsFunction(counted_hash_object_array(log))) as df:
        yield df


@contextlib.contextmanager
def compiled_hashing_of_another_c_type(log):
    # A staticmethod: a type of the interpreter's C code, callable, carrying
    # the names of the function it holds.
    with hashing_module_holding("hash_object_array", staticmethod(counted_hash_object_array(log))) as df:
        yield df


@contextlib.contextmanager
def another_compiled_function_named(name, value):
    # pandas' is_scalar, one of its names made hash_object_array's: pandas'
    # hashing calls it with three arguments, and fails.
    is_scalar = pd._libs.lib.is_scalar
    with replaced(is_scalar, name, value), hashing_module_holding("hash_object_array", is_scalar) as df:
        yield df


@contextlib.contextmanager
def compiled_function_of_another_module(log):
    with another_compiled_function_named("__qualname__", "hash_object_array") as df:
        yield df


@contextlib.contextmanager
def compiled_function_of_another_name(log):
    with another_compiled_function_named("__module__", "pandas._libs.hashing") as df:
        yield df


def hash_array_standing_in(log, *, module=True, qualname=True, file=True):
    """A caller's function around pandas' hash_array, carrying the names of
    pandas' own that are asked for: its module, qualified name, file."""
    real = pandas.core.util.hashing.hash_array
    counted = counting(log, real)
    if module:
        counted.__module__ = real.__module__
    if qualname:
        counted.__qualname__ = real.__qualname__
    if file:
        counted.__code__ = counted.__code__.replace(co_filename=real.__code__.co_filename)
    return counted


@contextlib.contextmanager
def hash_array_of_another_module(log):
    with hashing_module_holding("hash_array", hash_array_standing_in(log, module=False)) as df:
        yield df


@contextlib.contextmanager
def hash_array_of_another_name(log):
    with hashing_module_holding("hash_array", hash_array_standing_in(log, qualname=False)) as df:
        yield df


@contextlib.contextmanager
def hash_array_of_another_file(log):
    # What functools.wraps makes.
    counted = hash_array_standing_in(log, module=False, qualname=False, file=False)
    with hashing_module_holding("hash_array", functools.wraps(pandas.core.util.hashing.hash_array)(counted)) as df:
        yield df


class LoggedSpec(importlib.machinery.ModuleSpec):
    """A module's __spec__ of the caller's class: the import system asks it
    whether the module is initializing on each import from the module."""

    log = None

    @property
    def _initializing(self):
        if LoggedSpec.log is not None:
            LoggedSpec.log.append("_initializing")
        return False

    @_initializing.setter
    def _initializing(self, value):
        pass


@contextlib.contextmanager
def pandas_spec_of_the_callers_class(log):
    real = pd.__spec__
    LoggedSpec.log = log
    try:
        with replaced(pd, "__spec__", LoggedSpec(real.name, real.loader, origin=real.origin, is_package=True)):
            yield pd.DataFrame(EQUAL_FILLS)
    finally:
        LoggedSpec.log = None


class LoggedSeries(pd.Series):
    """A caller's Series class, logging each __finalize__ (which every fill ends with)."""

    log = None

    @property
    def _constructor(self):
        return LoggedSeries

    def __finalize__(self, other, method=None, **kwargs):
        if LoggedSeries.log is not None:
            LoggedSeries.log.append(method)
        return super().__finalize__(other, method=method, **kwargs)


class FrameOfLoggedSeries(pd.DataFrame):
    @property
    def _constructor(self):
        return FrameOfLoggedSeries

    @property
    def _constructor_sliced(self):
        return LoggedSeries


@contextlib.contextmanager
def columns_of_the_callers_series_class(log):
    df = FrameOfLoggedSeries({"a": [1.0, NAN, 2.0], "b": [1.0, NAN, 2.0]})
    LoggedSeries.log = log
    try:
        yield df
    finally:
        LoggedSeries.log = None


class LoggedDict(dict):
    """pandas' registry of options, or one of its groups, of the caller's
    class: pandas' get_option reads it through __getitem__."""

    def __init__(self, items, log):
        super().__init__(items)
        self.log = log

    def __getitem__(self, key):
        self.log.append(key)
        return super().__getitem__(key)


@contextlib.contextmanager
def options_registry_of_the_callers_class(log):
    config = pd._config.config
    with replaced(config, "_global_config", LoggedDict(config._global_config, log)):
        yield pd.DataFrame(EQUAL_FILLS)


@contextlib.contextmanager
def options_group_of_the_callers_class(log):
    registry = pd._config.config._global_config
    real = registry["mode"]
    registry["mode"] = LoggedDict(real, log)
    try:
        yield pd.DataFrame(EQUAL_FILLS)
    finally:
        registry["mode"] = real


@contextlib.contextmanager
def extension_dtype_under_a_pandas_module_name(log):
    with extension_dtype_of_the_callers(log) as df, replaced(CallersDtype, "__module__", "pandas.core.dtypes.dtypes"):
        yield df


@contextlib.contextmanager
def hashing_module_with_a_module_getattr(log):
    # The module holds every name; the import system, finding no __path__ in
    # it as pandas' code imports from it, asks its __getattr__ for one.
    hashing = pandas.core.util.hashing

    def __getattr__(name):
        log.append(name)
        raise AttributeError(name)

    hashing.__getattr__ = __getattr__
    try:
        yield pd.DataFrame(EQUAL_FILLS)
    finally:
        del hashing.__getattr__


class GivingAnotherCorr:
    """An attrs value whose deep copy, made as pandas makes the frame of the
    numeric columns, gives that frame the corr of another frame."""

    def __init__(self, log, other):
        self.log, self.other = log, other

    def __deepcopy__(self, memo):
        frame = sys._getframe(1)
        while frame is not None and frame.f_code is not pd.core.generic.NDFrame.__finalize__.__code__:
            frame = frame.f_back
        made = frame.f_locals["self"] if frame is not None else None
        if type(made) is pd.DataFrame and list(made.columns) == ["a", "b", "c"]:
            self.log.append("corr given")
            object.__setattr__(made, "corr", self.other.corr)
        return GivingAnotherCorr(self.log, self.other)


@contextlib.contextmanager
def numeric_frame_with_another_frames_corr(log):
    df = pd.DataFrame({"a": [1.0, 2.0, 4.0, 3.0], "b": [2.0, 1.0, 5.0, 3.0], "c": [0.5, 1.5, 1.0, 2.0]})
    other = pd.DataFrame({"a": [4.0, 1.0, 2.0, 3.0], "b": [1.0, 2.0, 3.0, 4.0], "c": [2.0, 1.0, 0.5, 1.5]})
    df.attrs = {"corr": GivingAnotherCorr(log, other)}
    yield df


@contextlib.contextmanager
def column_filled_by_another_column(log):
    # df["a"] hands back the column it keeps; its fillna, set on it, is b's.
    df = pd.DataFrame({"a": [1.0, NAN, 2.0], "b": [3.0, NAN, 4.0], "c": [1.0, NAN, 2.0]})
    object.__setattr__(df["a"], "fillna", df["b"].fillna)
    yield df


class LoggedList(list):
    def __init__(self, items, log):
        super().__init__(items)
        self.log = log

    def __iter__(self):
        self.log.append("iter")
        return super().__iter__()


@contextlib.contextmanager
def dtype_registry_listing_in_the_callers_list(log):
    registry = pd.core.dtypes.base._registry
    with replaced(registry, "dtypes", LoggedList(registry.dtypes, log)):
        yield pd.DataFrame(EQUAL_FILLS)


TEXTS_OF_A = {"a": [1.0, NAN, 2.0], "t": ["1.0", "__NAN__", "2.0"]}


# pandas hashes both columns the same way, and finds them equal: "t" holds
# the texts of a's fill.


@contextlib.contextmanager
def hashing_default_of_another_encoding(log):
    # EBCDIC: the key stays 16 bytes, the texts are other bytes.
    with hashing_default_replaced(1, "cp500"):
        yield pd.DataFrame(TEXTS_OF_A)


@contextlib.contextmanager
def hashing_default_of_another_key(log):
    with hashing_default_replaced(2, "1234567890abcdef"):
        yield pd.DataFrame(TEXTS_OF_A)


class LoggedSeriesMade(pd.Series):
    """pandas' Series name bound to a caller's class, which pandas' hashing makes its result of."""

    log = None

    def __init__(self, *args, **kwargs):
        if LoggedSeriesMade.log is not None:
            LoggedSeriesMade.log.append("Series")
        super().__init__(*args, **kwargs)


@contextlib.contextmanager
def pandas_series_of_the_callers_class(log):
    LoggedSeriesMade.log = log
    try:
        with replaced(pd, "Series", LoggedSeriesMade):
            yield pd.DataFrame(EQUAL_FILLS)
    finally:
        LoggedSeriesMade.log = None


@contextlib.contextmanager
def hashing_step_replaced(log, owner, name):
    with replaced(owner, name, counting(log, getattr(owner, name))):
        yield pd.DataFrame(EQUAL_FILLS)


@contextlib.contextmanager
def hash_ndarray_of_the_callers(log):
    with hashing_step_replaced(log, pandas.core.util.hashing, "_hash_ndarray") as df:
        yield df


@contextlib.contextmanager
def factorize_of_the_callers(log):
    with hashing_step_replaced(log, pd, "factorize") as df:
        yield df


@contextlib.contextmanager
def categorical_hashing_of_the_callers(log):
    with hashing_step_replaced(log, pd.Categorical, "_hash_pandas_object") as df:
        yield df


class LoggedArray(np.ndarray):
    """numpy's array of the caller's class, logging each len() and iteration."""

    log = None

    def __len__(self):
        if LoggedArray.log is not None:
            LoggedArray.log.append("len")
        return super().__len__()

    def __iter__(self):
        if LoggedArray.log is not None:
            LoggedArray.log.append("iter")
        return super().__iter__()


@contextlib.contextmanager
def index_over_an_array_of_the_callers_class(log):
    df = pd.DataFrame(EQUAL_FILLS)
    df.index = pd.Index._simple_new(np.array([10, 20, 30]).view(LoggedArray))
    LoggedArray.log = log
    try:
        yield df
    finally:
        LoggedArray.log = None


class Hashed:
    """A hashing's result, whose to_numpy() gives `keys`."""

    def __init__(self, keys):
        self.keys = keys

    def to_numpy(self):
        return self.keys


class KeysAs:
    """pd.util whose hashing gives pandas' hashes of column b as `form` makes them."""

    def __init__(self, form):
        self.form = form

    def hash_pandas_object(self, obj, index=True):
        hashed = pandas.util.hash_pandas_object(obj, index=index)
        return Hashed(self.form(hashed.to_numpy())) if obj.name == "b" else hashed


@contextlib.contextmanager
def keys_made_by(log, form):
    LoggedArray.log = log
    saved, corvane.pd = corvane.pd, PandasWithUtil(KeysAs(form))
    try:
        yield pd.DataFrame({"a": [1, 2, 3], "b": [1, 2, 3]})
    finally:
        corvane.pd = saved
        LoggedArray.log = None


@contextlib.contextmanager
def keys_of_the_callers_array_class(log):
    with keys_made_by(log, lambda hashes: hashes.view(LoggedArray)) as df:
        yield df


@contextlib.contextmanager
def keys_in_two_dimensions(log):
    # Their tuple holds arrays, which the search's dict cannot hash.
    with keys_made_by(log, lambda hashes: hashes.reshape(-1, 1)) as df:
        yield df


@contextlib.contextmanager
def keys_of_signed_integers(log):
    # The same bits, other numbers: no key of a meets them.
    with keys_made_by(log, lambda hashes: hashes.view(np.int64)) as df:
        yield df


@pytest.mark.parametrize(
    "case, duplicates, keyed",
    [
        (attrs_deep_copied, [], 4),
        (attrs_copy_writing_into_the_fill, [], 2),
        (pd_read_writing_into_the_fill, [], 2),
        (import_hook_counting_infs_as_missing, [], 0),
        (hashing_module_answering_by_getattr, [], 0),
        (pandas_of_a_lazy_module_class, [("b", "a")], 0),
        (pandas_module_without_spec_answering_by_getattr, [("b", "a")], 0),
        (extension_dtype_of_the_callers, [("b", "a")], 0),
        (numpy_frombuffer_counted, [("b", "a"), ("d", "c")], 0),
        (index_of_the_callers_class, [("b", "a")], 0),
        (numpy_module_turning_lazy_during_the_search, [("b", "a"), ("d", "c")], 1),
        (fill_checking_the_labels, [], 0),
        (fill_reading_another_namespace, [("b", "a")], 0),
        (hashing_reading_another_namespace, [("b", "a")], 0),
        (hashing_key_of_a_text_class, [], 0),
        (compiled_hashing_of_a_class_named_as_cythons, [("b", "a")], 0),
        (compiled_hashing_of_another_c_type, [("b", "a")], 0),
        (compiled_function_of_another_module, [], 0),
        (compiled_function_of_another_name, [], 0),
        (hash_array_of_another_module, [("b", "a")], 0),
        (hash_array_of_another_name, [("b", "a")], 0),
        (hash_array_of_another_file, [("b", "a")], 0),
        (pandas_spec_of_the_callers_class, [("b", "a")], 0),
        (columns_of_the_callers_series_class, [("b", "a")], 0),
        (options_registry_of_the_callers_class, [("b", "a")], 0),
        (options_group_of_the_callers_class, [("b", "a")], 0),
        (extension_dtype_under_a_pandas_module_name, [("b", "a")], 0),
        (hashing_module_with_a_module_getattr, [("b", "a")], 0),
        (fill_written_with_a_missing_cell, [], 1),
        (fill_written_with_a_float_of_the_callers_class, [], 1),
        (fill_written_with_a_text_of_the_callers_class, [("b", "a")], 1),
        (column_filled_by_another_column, [("b", "a")], 2),
        (dtype_registry_listing_in_the_callers_list, [("b", "a")], 0),
        (hashing_default_of_another_encoding, [("t", "a")], 0),
        (hashing_default_of_another_key, [("t", "a")], 0),
        (pandas_series_of_the_callers_class, [("b", "a")], 0),
        (hash_ndarray_of_the_callers, [("b", "a")], 0),
        (factorize_of_the_callers, [("b", "a")], 0),
        (categorical_hashing_of_the_callers, [("b", "a")], 0),
        (index_over_an_array_of_the_callers_class, [("b", "a")], 0),
        (keys_of_the_callers_array_class, [("b", "a")], 0),
        (keys_in_two_dimensions, [], 0),
        (keys_of_signed_integers, [], 0),
    ],
    ids=lambda x: getattr(x, "__name__", None),
)
def test_a_caller_sees_what_the_steps_show(case, duplicates, keyed):
    want, got, want_log, got_log, grew = logged_runs(case, {})
    assert_same_report(got, want)
    assert got_log == want_log
    assert want["schema"]["duplicate_cols_examples"] == duplicates
    assert grew["float_columns_keyed"] == keyed


def logged_runs(case, options):
    """The model's report and the engine's, each made under `case`, what
    `case` logged in each run, and how the kernels' counts grew in the
    engine's."""
    # Once each before the logged runs: the libraries import some of their
    # modules, and look some functions up, only the first time.
    for analyse in (reference_report, lambda mod, df, **options: EDA().eda_report_and_score(df, **options)):
        with case([]) as df:
            analyse(corvane, df, **options)
    want_log, got_log = [], []
    with case(want_log) as df:
        np.random.seed(0)
        want = reference_report(corvane, df, **options)

    def engine_run():
        with case(got_log) as df:
            np.random.seed(0)
            return EDA().eda_report_and_score(df, **options).to_dict()

    got, grew = counted(engine_run)
    return want, got, want_log, got_log, grew


# ---- what pandas' corr does around its compiled matrix ------------------------------
#
# The correlation leaves out pandas' compiled matrix only where its proof
# holds: corr's own function, reading its own module's namespace, with its
# own defaults, bound to the frame itself, reaching pandas' compiled
# functions. Each case below puts the caller's code where one of those
# checks looks; the engine then calls corr, and the caller sees what the
# model's run shows.

CORRELATED = {"a": [1.0, 2.0, NAN, 3.0, 5.0], "b": [2.0, 1.0, 5.0, NAN, 4.0], "c": [0.5, NAN, 1.0, 2.0, 1.5]}


@contextlib.contextmanager
def corr_of_other_defaults(log):
    # min_periods 4: the pairs with fewer rows have no correlation.
    with replaced(pd.DataFrame.corr, "__defaults__", ("pearson", 4, False)):
        yield pd.DataFrame(CORRELATED)


@contextlib.contextmanager
def libalgos_of_the_callers(log):
    algos = pd._libs.algos
    stand_in = types.SimpleNamespace(
        nancorr=counting(log, algos.nancorr), nancorr_spearman=counting(log, algos.nancorr_spearman)
    )
    with replaced(pd.core.frame, "libalgos", stand_in):
        yield pd.DataFrame(CORRELATED)


@contextlib.contextmanager
def corr_numeric_only_by_default(log):
    # corr then selects the numeric columns itself: a frame made, whose
    # __finalize__ deep-copies the attrs.
    df = pd.DataFrame(CORRELATED)
    df.attrs = {"h": DeepCopied(log)}
    with replaced(pd.DataFrame.corr, "__defaults__", ("pearson", 1, True)):
        yield df


@contextlib.contextmanager
def corr_of_the_callers_code_in_pandas_namespace(log):
    # A caller's corr, made over pandas.core.frame's namespace with pandas'
    # defaults, installed as DataFrame.corr.
    real = pd.DataFrame.corr

    def corr(self, method="pearson", min_periods=1, numeric_only=False):
        log.append("corr")
        return real(self, method=method, min_periods=min_periods, numeric_only=numeric_only)

    stand_in = types.FunctionType(corr.__code__, vars(pd.core.frame), "corr", real.__defaults__, corr.__closure__)
    with replaced(pd.DataFrame, "corr", stand_in):
        yield pd.DataFrame(CORRELATED)


def compiled_correlation_step_of_the_callers(name):
    @contextlib.contextmanager
    def case(log):
        with replaced(pd._libs.algos, name, counting(log, getattr(pd._libs.algos, name))):
            yield pd.DataFrame(CORRELATED)

    case.__name__ = f"{name}_of_the_callers"
    return case


@pytest.mark.parametrize("method", ["pearson", "spearman"])
@pytest.mark.parametrize(
    "case",
    [
        corr_reading_another_namespace,
        numeric_frame_with_another_frames_corr,
        corr_of_other_defaults,
        corr_numeric_only_by_default,
        corr_of_the_callers_code_in_pandas_namespace,
        libalgos_of_the_callers,
        compiled_correlation_step_of_the_callers("nancorr"),
        compiled_correlation_step_of_the_callers("nancorr_spearman"),
        compiled_correlation_step_of_the_callers("rank_1d"),
    ],
    ids=lambda case: case.__name__,
)
def test_a_caller_sees_what_pandas_corr_shows(case, method):
    want, got, want_log, got_log, grew = logged_runs(case, {"corr_method": method})
    assert_same_report(got, want)
    assert got_log == want_log
    assert grew["correlation_matrices"] == 0


class LoggedMethod(str):
    """A method of a text class: pandas' corr compares it with its methods' names."""

    log = None

    def __eq__(self, other):
        if LoggedMethod.log is not None:
            LoggedMethod.log.append(other)
        return str.__eq__(self, other)

    __hash__ = str.__hash__


@pytest.mark.parametrize("method", ["pearson", "spearman"])
def test_a_method_of_a_text_class_is_compared_by_pandas(method):
    @contextlib.contextmanager
    def case(log):
        LoggedMethod.log = log
        try:
            yield pd.DataFrame(CORRELATED)
        finally:
            LoggedMethod.log = None

    want, got, want_log, got_log, grew = logged_runs(case, {"corr_method": LoggedMethod(method)})
    assert_same_report(got, want)
    assert got_log == want_log and "pearson" in want_log
    assert grew["correlation_matrices"] == 0
