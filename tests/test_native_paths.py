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
import ctypes
import subprocess
import sys
import types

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
# makes the filled column pandas' string type, which needs pyarrow (not
# installed here): the fill raises ImportError and the search ends there, and
# the selection of the numeric columns fails the same way before any matrix.

INF, NAN = np.inf, np.nan

OPTION_FRAMES = {
    "inf-and-missing": {"a": [INF, NAN, 1.0, 2.0, 5.0], "b": [NAN, NAN, 1.0, 2.0, 5.0], "c": [1.0, 2.0, 3.0, -INF, 0.5]},
    "text-like-filled": {"a": [INF, NAN, 1.0, 2.0, 0.0], "c": ["inf", "__NAN__", "1.0", "2.0", "0.0"],
                         "d": [2.0, NAN, 1.0, INF, 3.0]},
    "equal-floats": {"a": [1.5, NAN, -0.0, 3.0, 1.0], "b": [1.5, NAN, -0.0, 3.0, 1.0], "c": [NAN, 2.0, 1.0, 4.0, 0.0]},
}


@pytest.mark.parametrize("fid", OPTION_FRAMES)
@pytest.mark.parametrize("method", ["pearson", "spearman"])
@pytest.mark.parametrize(
    "option, value, native_hashes, native_matrix",
    [
        ("mode.use_inf_as_na", False, True, True),
        ("mode.use_inf_as_na", True, False, True),
        ("future.infer_string", False, True, True),
        ("future.infer_string", True, False, False),
    ],
)
def test_native_paths_under_pandas_options(option, value, native_hashes, native_matrix, method, fid):
    df = pd.DataFrame(OPTION_FRAMES[fid])
    with pd.option_context(option, value):
        _, grew = counted(lambda: check_engine_against_model(corvane, df, {"corr_method": method}))
    assert (grew["float_columns_keyed"] > 0) is native_hashes
    assert grew["correlation_matrices"] == int(native_matrix)


def test_options_change_what_the_search_finds():
    # The cases where the option changes the answer, spelled out.
    with pd.option_context("mode.use_inf_as_na", True):
        inf_as_missing = EDA().eda_report_and_score(pd.DataFrame({"a": [INF, NAN], "b": [NAN, NAN]}))
        not_text = EDA().eda_report_and_score(pd.DataFrame({"a": [INF, NAN], "c": ["inf", "__NAN__"]}))
    assert inf_as_missing.schema["duplicate_cols_examples"] == [("b", "a")]
    assert not_text.schema["duplicate_cols_examples"] == []

    df = pd.DataFrame({"a": [1.0, NAN, 3.0], "b": [1.0, NAN, 3.0]})
    with pd.option_context("future.infer_string", True):
        failed_fill = EDA().eda_report_and_score(df)
    assert failed_fill.schema["duplicate_cols_examples"] == []


# ---- a proof that cannot be made ---------------------------------------------------


def test_a_check_that_raises_leaves_the_search_to_the_steps(monkeypatch):
    # Without the module's __builtins__, pandas' and numpy's imports made from
    # the method's frame raise KeyError; the checks then prove nothing.
    df = pd.DataFrame({"a": [1, 2, 3], "a2": [1, 2, 3], "f": [1.0, NAN, 2.0], "f2": [1.0, NAN, 2.0]})
    monkeypatch.delattr(corvane, "__builtins__")
    want = check_engine_against_model(corvane, df, {})
    assert want["schema"]["duplicate_cols_examples"] == [("a2", "a"), ("f2", "f")]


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


def infs_count_as_missing(frame):
    pd.set_option("mode.use_inf_as_na", True)


def write_into_the_first_column(frame):
    frame["a"].to_numpy()[0] = 2.0


@pytest.mark.parametrize(
    "make, act",
    [
        (lambda: {"a": [INF, NAN], "b": [NAN, NAN]}, infs_count_as_missing),
        (lambda: {"a": [1.0, NAN], "b": [2.0, NAN]}, write_into_the_first_column),
    ],
    ids=["option-set", "column-written"],
)
def test_a_read_of_pd_that_changes_the_fill_comes_after_it(monkeypatch, make, act):
    def report(run):
        df = pd.DataFrame(make())
        with pd.option_context("mode.use_inf_as_na", False):
            monkeypatch.setattr(corvane, "pd", SideEffectPandas(df, act))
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
