"""Dataset profile: column classes, schema numbers, missingness, constant and duplicate columns."""
import math

import numpy as np
import pandas as pd
import pytest

import corvane
from corvane import EDA
from helpers import DtypeRaises, run

pytestmark = pytest.mark.filterwarnings("ignore")


# ---- _is_numeric and _is_categorical --------------------------------------------------


@pytest.mark.parametrize(
    "column, numeric, categorical",
    [
        (pd.Series([1.0]), True, False),
        (pd.Series([1]), True, False),
        (pd.Series([1], dtype=np.uint8), True, False),
        (pd.Series([True]), True, False),
        (pd.Series([1j]), True, False),
        (pd.Series([1], dtype="Int64"), True, False),
        (pd.Series([True], dtype="boolean"), True, False),
        (pd.Series(["a"]), False, True),
        (pd.Series(["a"], dtype="category"), False, True),
        (pd.Series([1, 2], dtype="category"), False, True),
        (pd.Series(["a"], dtype="string"), False, True),
        (pd.Series(pd.to_datetime(["2020-01-01"])), False, False),
        (pd.Series(pd.date_range("2020-01-01", periods=1, tz="UTC")), False, False),
        (pd.Series(pd.to_timedelta([1], unit="s")), False, False),
        (np.array([1.0]), True, False),
        (np.array(["a"]), False, True),
        ([1.0], False, False),
        (None, False, False),
    ],
    ids=["float", "int", "uint8", "bool", "complex", "Int64", "boolean", "object", "category", "int-category",
         "string", "datetime", "datetime-tz", "timedelta", "ndarray-float", "ndarray-text", "list", "none"],
)
def test_column_class_predicates(column, numeric, categorical):
    eda = EDA()
    assert eda._is_numeric(column) is numeric
    assert eda._is_categorical(column) is categorical


def test_dtype_read_is_guarded_in_is_numeric_only():
    eda = EDA()
    assert eda._is_numeric(DtypeRaises(ValueError("dtype"))) is False
    with pytest.raises(ValueError, match="dtype"):
        eda._is_categorical(DtypeRaises(ValueError("dtype")))
    # a missing attribute is the default None
    assert eda._is_categorical(DtypeRaises(AttributeError("dtype"))) is False


@pytest.mark.parametrize("method", ["_is_numeric", "_is_categorical"])
def test_column_class_predicates_let_non_exception_errors_through(method):
    with pytest.raises(KeyboardInterrupt):
        getattr(EDA(), method)(DtypeRaises(KeyboardInterrupt()))


@pytest.mark.parametrize("method", ["_is_numeric", "_is_categorical"])
def test_column_class_predicates_with_pd_none(monkeypatch, method):
    monkeypatch.setattr(corvane, "pd", None)
    assert getattr(EDA(), method)(pd.Series(["a"], dtype="category")) is False
    assert getattr(EDA(), method)(pd.Series([1.0])) is False


def test_is_categorical_without_the_categorical_predicate(monkeypatch):
    monkeypatch.delattr(pd.api.types, "is_categorical_dtype")
    eda = EDA()
    assert eda._is_categorical(pd.Series(["a"], dtype="category")) is False
    assert eda._is_categorical(pd.Series(["a"])) is False
    assert eda._is_numeric(pd.Series([1.0])) is True


def test_is_categorical_looks_up_each_predicate_only_when_reached(monkeypatch):
    monkeypatch.delattr(pd.api.types, "is_string_dtype")
    eda = EDA()
    assert eda._is_categorical(pd.Series(["a"], dtype="category")) is True
    assert eda._is_categorical(pd.Series(["a"])) is True
    assert eda._is_categorical(pd.Series([1.0])) is False


# ---- column classes in the report -------------------------------------------------------------


def all_kinds():
    return pd.DataFrame(
        {
            "f": [1.0, 2.0, 3.0],
            "i": [1, 2, 3],
            "b": [True, False, True],
            "o": ["a", "b", "a"],
            "c": pd.Categorical(["x", "y", "x"]),
            "s": pd.array(["p", None, "q"], dtype="string"),
            "d": pd.to_datetime(["2020-01-01", "2020-01-02", None]),
            "z": pd.date_range("2020-01-01", periods=3, tz="UTC"),
            "t": pd.to_timedelta([1, 2, 3], unit="s"),
            "B": pd.array([True, None, False], dtype="boolean"),
            "I": pd.array([1, None, 3], dtype="Int64"),
        }
    )


def test_column_classes_in_the_schema():
    schema = run(all_kinds())["schema"]
    assert schema["numeric_cols"] == ["f", "i", "b", "B", "I"]
    assert schema["categorical_cols"] == ["o", "c", "s"]
    assert schema["bool_cols"] == ["b", "B"]
    assert schema["datetime_cols"] == ["d", "z"]
    assert all(type(schema[k]) is list for k in ["numeric_cols", "categorical_cols", "bool_cols", "datetime_cols"])


def test_column_classes_come_from_the_objects_predicates():
    seen = []

    class Swapped(EDA):
        def _is_numeric(self, s):
            seen.append(s.name)
            return s.name == "o"

        def _is_categorical(self, s):
            return s.name == "f"

    df = pd.DataFrame({"f": [1.0, 2.0, 5.0], "o": ["1", "2", "4"], "t": pd.to_timedelta([1, 2, 4], unit="s")})
    rep = run(df, Swapped())
    assert seen == ["f", "o", "t"]
    assert rep["schema"]["numeric_cols"] == ["o"]
    assert rep["schema"]["categorical_cols"] == ["f"]
    # the texts are converted to floats by the numeric summary
    assert rep["distributions"]["numeric_summary"]["o"]["max"] == 4.0
    assert list(rep["relationships"]["rare_category_share_by_col"]) == ["f"]


# ---- schema numbers ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "df, options, n_rows, n_cols, ratio",
    [
        (pd.DataFrame({"a": range(10), "b": range(10), "c": range(10), "y": range(10)}), {"target": "y"}, 10, 4, 0.3),
        (pd.DataFrame({"a": range(10), "b": range(10), "c": range(10), "y": range(10)}), {}, 10, 4, 0.4),
        (pd.DataFrame({"a": range(10), "y": range(10)}), {"target": ["y", "nope"]}, 10, 2, 0.1),
        (pd.DataFrame({"y": range(4)}), {"target": "y"}, 4, 1, 0.0),
        (pd.DataFrame({"a": [], "b": []}), {}, 0, 2, 0.0),
        (pd.DataFrame(index=range(5)), {}, 5, 0, 0.0),
        (pd.DataFrame(), {}, 0, 0, 0.0),
    ],
    ids=["three-features-target", "four-features", "absent-target", "only-target", "no-rows", "no-columns", "empty"],
)
def test_schema_numbers(df, options, n_rows, n_cols, ratio):
    schema = run(df, **options)["schema"]
    assert type(schema["n_rows"]) is int and schema["n_rows"] == n_rows
    assert type(schema["n_cols"]) is int and schema["n_cols"] == n_cols
    assert type(schema["feature_to_row_ratio"]) is float and schema["feature_to_row_ratio"] == ratio


# ---- missingness ------------------------------------------------------------------------------


def test_missing_shares():
    df = pd.DataFrame(
        {"a": [1.0, np.nan, 3.0, np.nan], "b": [None, "x", "y", "z"], "c": [1, 2, 3, 4],
         "d": pd.to_datetime(["2020-01-01", None, "2020-01-03", "2020-01-04"])}
    )
    miss = run(df)["missingness"]
    assert list(miss) == ["total_missing_share", "rows_with_any_missing_share", "by_column_missing_share"]
    assert type(miss["total_missing_share"]) is float and miss["total_missing_share"] == 4 / 16
    assert type(miss["rows_with_any_missing_share"]) is float and miss["rows_with_any_missing_share"] == 3 / 4
    # b and d tie; their order is pandas' sort's
    by_column = miss["by_column_missing_share"]
    assert by_column == {"a": 0.5, "b": 0.25, "d": 0.25, "c": 0.0}
    assert list(by_column)[0] == "a" and list(by_column)[-1] == "c"


def test_missing_shares_are_sorted_highest_first():
    df = pd.DataFrame({"low": [1.0, 2.0, 3.0, np.nan], "none": [1.0] * 4, "high": [np.nan] * 3 + [1.0]})
    assert list(run(df)["missingness"]["by_column_missing_share"].items()) == [
        ("high", 0.75), ("low", 0.25), ("none", 0.0),
    ]


def test_missing_shares_without_rows():
    miss = run(pd.DataFrame({"a": pd.Series([], dtype=float), "b": pd.Series([], dtype=object)}))["missingness"]
    assert miss == {"total_missing_share": 0.0, "rows_with_any_missing_share": 0.0, "by_column_missing_share": {}}
    assert type(miss["total_missing_share"]) is float and type(miss["rows_with_any_missing_share"]) is float


def test_missing_shares_without_columns():
    miss = run(pd.DataFrame(index=range(5)))["missingness"]
    assert type(miss["total_missing_share"]) is float and math.isnan(miss["total_missing_share"])
    assert type(miss["rows_with_any_missing_share"]) is float and miss["rows_with_any_missing_share"] == 0.0
    assert miss["by_column_missing_share"] == {}


# ---- constant columns --------------------------------------------------------------------------


def test_constant_columns():
    df = pd.DataFrame(
        {
            "one": [1.0, 1.0, 1.0],
            "varies": [1.0, 2.0, 1.0],
            "nan": [np.nan] * 3,
            "one_and_nan": ["z", None, "z"],
            "true": [True, True, True],
            "two_texts": ["a", "b", "a"],
            "cat_one_used": pd.Categorical(["u", "u", "u"], categories=["u", "v"]),
        }
    )
    assert run(df)["schema"]["constant_cols"] == ["one", "nan", "one_and_nan", "true", "cat_one_used"]


def test_every_column_of_a_frame_without_rows_is_constant():
    schema = run(pd.DataFrame({"a": pd.Series([], dtype=float), "b": pd.Series([], dtype=object)}))["schema"]
    assert schema["constant_cols"] == ["a", "b"]
    assert schema["duplicate_cols_examples"] == []


@pytest.mark.parametrize(
    "df, error",
    [
        (pd.DataFrame({"l": [[1], [2], [1]], "y": [1.0, 2.0, 3.0]}), TypeError),
        (pd.DataFrame([[1.0, 2.0], [3.0, 4.0]], columns=["a", "a"]), ValueError),
    ],
    ids=["list-cells", "repeated-labels"],
)
def test_constant_column_step_has_no_guard(df, error):
    with pytest.raises(error):
        run(df)


# ---- duplicate columns ------------------------------------------------------------------------


@pytest.mark.parametrize("n_columns, examples, redundancy", [
    (200, [(f"c{i:03d}", "c000") for i in range(1, 6)], 0.6),
    (201, [], 1.0),
])
def test_duplicate_search_runs_up_to_200_columns(n_columns, examples, redundancy):
    df = pd.DataFrame({f"c{i:03d}": np.arange(5.0) for i in range(n_columns)})
    rep = run(df)
    assert rep["schema"]["duplicate_cols_examples"] == examples
    assert all(type(pair) is tuple for pair in rep["schema"]["duplicate_cols_examples"])
    # 199 pairs hit the cap of 0.4; none leaves the score whole
    assert rep["score_breakdown"]["redundancy"] == redundancy


def test_every_copy_is_paired_with_the_first_column():
    base = [3.0, 1.0, 2.0, 5.0]
    df = pd.DataFrame({"A": base, "x": [1.0, 2.0, 3.0, 4.0], "B": base, "C": base, "x2": [1.0, 2.0, 3.0, 4.0]})
    rep = run(df)
    assert rep["schema"]["duplicate_cols_examples"] == [("B", "A"), ("C", "A"), ("x2", "x")]
    assert rep["score_breakdown"]["redundancy"] == 1.0 - 0.02 * 3


def test_duplicate_examples_keep_the_first_five_pairs():
    df = pd.DataFrame({f"c{i}": [1.0, 2.0, 4.0] for i in range(8)})
    rep = run(df)
    assert rep["schema"]["duplicate_cols_examples"] == [(f"c{i}", "c0") for i in range(1, 6)]
    assert rep["score_breakdown"]["redundancy"] == pytest.approx(1.0 - 0.02 * 7)


@pytest.mark.parametrize(
    "first, second, duplicate",
    [
        ([1.0, np.nan, 3.0, np.nan], [1.0, np.nan, 3.0, np.nan], True),
        ([1.0, np.nan, 3.0, np.nan], [1.0, np.nan, 3.0, 4.0], False),
        ([1.0, np.nan, 3.0, np.nan], [1.0, np.nan, np.nan, np.nan], False),
        (["__NAN__", "x", "y", "x"], [None, "x", "y", "x"], True),
        ([True, False, True, True], [1, 0, 1, 1], True),
        ([1.5, np.nan, 2.5, 1.0], ["1.5", None, "2.5", "1.0"], True),
        ([1.0, 2.0, 3.0, 4.0], [1, 2, 3, 4], False),
    ],
    ids=["same-missing-rows", "one-missing-less", "one-missing-more", "nan-text", "bool-and-int",
         "floats-and-texts", "int-and-float"],
)
def test_columns_count_as_duplicates_by_their_row_hashes(first, second, duplicate):
    df = pd.DataFrame({"first": first, "second": second})
    assert run(df)["schema"]["duplicate_cols_examples"] == ([("second", "first")] if duplicate else [])


def test_duplicate_search_stops_at_a_failing_fill_and_keeps_its_pairs():
    df = pd.DataFrame(
        {
            "a": np.arange(6.0),
            "a2": np.arange(6.0),
            "cat": pd.Categorical(["x", None, "y", "x", "y", "x"]),  # the fill raises TypeError here
            "b": np.arange(6.0) * 2,
            "b2": np.arange(6.0) * 2,
        }
    )
    rep = run(df)
    assert rep["schema"]["duplicate_cols_examples"] == [("a2", "a")]
    assert rep["recommendations"][-1] == "Drop duplicate columns (examples): [('a2', 'a')]"


class HashStub:
    """Stands in for pandas.util.hash_pandas_object; fails for one column."""

    def __init__(self, fail_for=None, exc=None):
        self.fail_for = fail_for
        self.exc = exc
        self.calls = []
        self.real = pd.util.hash_pandas_object

    def __call__(self, obj, **kwargs):
        self.calls.append((obj.name, obj.tolist(), kwargs))
        if obj.name == self.fail_for:
            raise self.exc
        return self.real(obj, **kwargs)


def hash_frame():
    return pd.DataFrame({"a": [1.0, np.nan], "a2": [1.0, np.nan], "b": [2.0, 3.0], "b2": [2.0, 3.0]})


def test_duplicate_search_hashes_each_filled_column_once_without_index(monkeypatch):
    stub = HashStub()
    monkeypatch.setattr(pd.util, "hash_pandas_object", stub)
    rep = run(hash_frame())
    assert rep["schema"]["duplicate_cols_examples"] == [("a2", "a"), ("b2", "b")]
    assert stub.calls == [
        ("a", [1.0, "__NAN__"], {"index": False}),
        ("a2", [1.0, "__NAN__"], {"index": False}),
        ("b", [2.0, 3.0], {"index": False}),
        ("b2", [2.0, 3.0], {"index": False}),
    ]


@pytest.mark.parametrize(
    "df",
    [pd.DataFrame({"a": pd.Series([], dtype=float), "a2": pd.Series([], dtype=float)}),
     pd.DataFrame({f"c{i}": [1.0, 2.0] for i in range(201)})],
    ids=["no-rows", "201-columns"],
)
def test_duplicate_search_does_not_run(monkeypatch, df):
    stub = HashStub()
    monkeypatch.setattr(pd.util, "hash_pandas_object", stub)
    assert run(df)["schema"]["duplicate_cols_examples"] == []
    assert stub.calls == []


@pytest.mark.parametrize("fail_for, examples", [("b", [("a2", "a")]), ("a2", []), ("b2", [("a2", "a")])])
def test_duplicate_search_keeps_pairs_found_before_a_hashing_error(monkeypatch, fail_for, examples):
    monkeypatch.setattr(pd.util, "hash_pandas_object", HashStub(fail_for, ValueError("hash")))
    rep = run(hash_frame())
    assert rep["schema"]["duplicate_cols_examples"] == examples
    assert rep["schema"]["n_cols"] == 4  # the call went on


def test_duplicate_search_lets_non_exception_errors_through(monkeypatch):
    monkeypatch.setattr(pd.util, "hash_pandas_object", HashStub("a2", KeyboardInterrupt()))
    with pytest.raises(KeyboardInterrupt):
        run(hash_frame())


# Values at the edges of the interpreter's float text: where it turns from
# positional to exponent notation (1e16 and the float below it, 1e-05 and
# 1e-04 and their neighbours), whole numbers up to 1e23, signed zeros,
# infinities, the smallest and largest magnitudes.
FLOAT_TEXT_EDGES = np.array(
    [0.0, -0.0, np.inf, -np.inf, 5e-324, -5e-324, 2.2250738585072014e-308, np.nextafter(2.2250738585072014e-308, 0),
     1.7976931348623157e308, 1e300, -1e-300, 1.0, -2.0, 0.1, 1 / 3, 123456789.0,
     1e16, np.nextafter(1e16, 0), np.nextafter(1e16, np.inf), -1e16, 1e15, 123456789012345.6,
     1e-5, np.nextafter(1e-5, 0), np.nextafter(1e-5, 1), 1.5e-5, 1e-4, np.nextafter(1e-4, 0), np.nextafter(1e-4, 1),
     1.5e-4, *(10.0**k for k in range(24)), 2.0**53, 2.0**53 + 2, 123456789e14, 9.999999999999999e22]
)


def float_columns_with_missing_cells(seed, n_rows):
    """Float columns with NaN and values of every kind whose text pandas
    hashes: the edges above, subnormals, random bit patterns, and values of
    every magnitude, with repeats."""
    rng = np.random.default_rng(seed)
    bits = rng.integers(0, 2**64, size=n_rows, dtype=np.uint64, endpoint=False).view(np.float64)
    subnormals = rng.integers(1, 2**52, size=n_rows, dtype=np.uint64).view(np.float64) * rng.choice([-1, 1], n_rows)
    scaled = rng.normal(scale=10.0 ** rng.integers(-8, 9), size=n_rows)
    kind = rng.integers(0, 4, size=n_rows)
    values = np.select(
        [kind == 0, kind == 1, kind == 2], [rng.choice(FLOAT_TEXT_EDGES, n_rows), bits, subnormals], scaled
    )
    values[rng.random(n_rows) < 0.2] = np.nan
    values[rng.integers(0, n_rows)] = np.nan
    return values


@pytest.mark.parametrize("object_first", [False, True], ids=["float-first", "object-first"])
@pytest.mark.parametrize("seed", range(12))
def test_float_column_with_missing_cells_pairs_with_its_object_copy(seed, object_first):
    # The object copy is hashed by pandas itself; the float column is equal to
    # it only if its row hashes are exactly pandas' own.
    values = float_columns_with_missing_cells(seed, 400 + 37 * seed)
    floats, objects = ("f", values), ("o", pd.Series(values, dtype=object))
    first, second = (objects, floats) if object_first else (floats, objects)
    df = pd.DataFrame(dict([first, second, ("g", values.copy())]))
    pairs = EDA().eda_report_and_score(df).schema["duplicate_cols_examples"]
    assert pairs == [(second[0], first[0]), ("g", first[0])]


def test_float_columns_differing_in_one_cell_or_in_the_sign_of_the_first_zero_are_not_paired():
    base = np.array([0.0, 1.5, np.nan, -0.0, 2.0])
    other = base.copy()
    other[0] = -0.0  # pandas hashes the text of the first of equal values
    shifted = base.copy()
    shifted[1] = 1.5000000000000002
    df = pd.DataFrame({"a": base, "b": other, "c": shifted, "d": base.copy()})
    assert EDA().eda_report_and_score(df).schema["duplicate_cols_examples"] == [("d", "a")]
