"""Numeric relevance (mutual information, Spearman fallback), correlation ratio, target statistics."""
import math

import numpy as np
import pandas as pd
import pytest

import corvane
from corvane import EDA
from helpers import run

pytestmark = pytest.mark.filterwarnings("ignore")

NAN = float("nan")
INF = float("inf")


def mi_top(rep):
    return rep["relationships"].get("mutual_information_top_by_target")


def cat_top(rep):
    return rep["relationships"].get("cat_corr_ratio_top_by_target")


class MiStub:
    """Stands in for mutual_info_regression: records what it gets, returns fixed values."""

    def __init__(self, values=None, exc=None):
        self.values = values
        self.exc = exc
        self.calls = []

    def __call__(self, X, y, **kwargs):
        self.calls.append(
            {
                "X_type": type(X),
                "y_type": type(y),
                "columns": list(X.columns),
                "shape": X.shape,
                "index": list(X.index),
                "y_index": list(y.index),
                "y_name": y.name,
                "y_values": y.tolist(),
                "args_kwargs": kwargs,
            }
        )
        if self.exc is not None:
            raise self.exc
        if self.values is None:
            return np.linspace(0.1, 0.9, X.shape[1])
        return self.values


@pytest.fixture
def mi(monkeypatch):
    def install(values=None, exc=None):
        stub = MiStub(values, exc)
        monkeypatch.setattr(corvane, "_mi_reg", stub)
        return stub

    return install


# ---- numeric relevance: sampling and feature selection ---------------------------------


def big_frame(n_rows):
    r = np.random.default_rng(4)
    index = np.arange(n_rows)[::-1] * 3  # labels that are not positions
    return pd.DataFrame(
        {
            "f1": r.normal(size=n_rows),
            "y": r.normal(size=n_rows),
            "f2": r.normal(size=n_rows),
            "y2": r.normal(size=n_rows),
        },
        index=index,
    )


def test_8000_rows_are_used_whole(mi):
    stub = mi()
    df = big_frame(8000)
    run(df, target=["y", "y2"])
    assert [call["shape"] for call in stub.calls] == [(8000, 2), (8000, 2)]
    for call, tgt in zip(stub.calls, ["y", "y2"]):
        assert call["index"] == list(df.index) and call["y_index"] == list(df.index)
        assert call["y_values"] == df[tgt].tolist() and call["y_name"] == tgt


def test_8001_rows_are_sampled_with_seed_0_the_same_rows_for_every_target(mi):
    stub = mi()
    df = big_frame(8001)
    run(df, target=["y", "y2"])
    sampled = list(df[["f1", "f2"]].sample(8000, random_state=0).index)
    assert [call["shape"] for call in stub.calls] == [(8000, 2), (8000, 2)]
    for call, tgt in zip(stub.calls, ["y", "y2"]):
        assert call["index"] == sampled and call["y_index"] == sampled
        assert call["y_values"] == df[tgt].loc[sampled].tolist()


def test_features_are_the_numeric_non_target_columns(mi):
    stub = mi()
    n = 12
    df = pd.DataFrame(
        {
            "i": np.arange(n),
            "y": np.arange(n) * 1.5,
            "b": np.arange(n) % 2 == 0,
            "o": list("ab") * 6,
            "f": np.linspace(0, 1, n),
            "c": pd.Categorical(list("xyz") * 4),
            "d": pd.date_range("2020-01-01", periods=n, freq="h").tz_localize(None).to_series().reset_index(drop=True),
            "u8": np.arange(n, dtype=np.uint8),
            "y2": np.arange(n) ** 2.0,
        }
    )
    run(df, target=["y", "y2"])
    assert [call["columns"] for call in stub.calls] == [["i", "f", "u8"], ["i", "f", "u8"]]
    assert all(call["X_type"] is pd.DataFrame and call["y_type"] is pd.Series for call in stub.calls)
    assert all(call["args_kwargs"] == {"discrete_features": False} for call in stub.calls)


def wide_frame(n_features=70):
    r = np.random.default_rng(9)
    cols = {f"f{i:02d}": r.normal(size=25) for i in range(n_features)}
    cols["y"] = r.normal(size=25)
    return pd.DataFrame(cols)


@pytest.mark.parametrize(
    "options, measured",
    [
        ({}, [f"f{i:02d}" for i in range(60)]),
        ({"max_mi_features": 70}, [f"f{i:02d}" for i in range(70)]),
        ({"max_mi_features": 500}, [f"f{i:02d}" for i in range(70)]),
        ({"max_mi_features": 2}, ["f00", "f01"]),
        ({"max_mi_features": -1}, [f"f{i:02d}" for i in range(69)]),
        ({"max_mi_features": 0}, []),
        ({"max_mi_features": True}, ["f00"]),
    ],
    ids=["default-60", "70", "500", "2", "minus-1", "0", "true"],
)
def test_max_mi_features_cuts_the_features_in_frame_order(mi, options, measured):
    stub = mi()
    rep = run(wide_frame(), target="y", **options)
    assert [call["columns"] for call in stub.calls] == [measured]
    top = mi_top(rep)
    if measured:
        assert sorted(top["y"]) == sorted(measured)
    else:
        assert top is None


@pytest.mark.parametrize("limit", [None, 2.5, "3"])
def test_max_mi_features_that_cannot_cut_raises(mi, limit):
    mi()
    with pytest.raises(TypeError):
        run(wide_frame(5), target="y", max_mi_features=limit)


def test_max_mi_features_zero_with_the_real_estimator():
    assert mi_top(run(wide_frame(5), target="y", max_mi_features=0)) is None


@pytest.mark.parametrize(
    "df, options",
    [
        (pd.DataFrame({"t": list("abcd"), "b": [True, False, True, True], "y": [1.0, 2.0, 3.0, 5.0]}), {"target": "y"}),
        (pd.DataFrame({"x": pd.Series([], dtype=float), "y": pd.Series([], dtype=float)}), {"target": "y"}),
        (pd.DataFrame({"x": [1.0, 2.0, 3.0], "y": list("abc")}), {"target": "y"}),
        (pd.DataFrame({"x": [1.0, 2.0, 3.0], "y": ["1", "2", "3"]}), {"target": "y"}),
    ],
    ids=["text-and-bool-features", "no-rows", "text-target", "numeric-text-target"],
)
def test_no_numeric_relevance(mi, df, options):
    stub = mi()
    assert mi_top(run(df, **options)) is None
    assert stub.calls == []


def test_bool_target_is_numeric(mi):
    stub = mi([0.5])
    rep = run(pd.DataFrame({"x": [1.0, 2.0, 3.0, 4.0], "flag": [True, False, True, True]}), target="flag")
    assert [call["columns"] for call in stub.calls] == [["x"]]
    assert mi_top(rep) == {"flag": {"x": 0.5}}


# ---- numeric relevance: values and the fallback ---------------------------------------------


def fallback_frame():
    # Spearman: f 1.0; g -0.8 gives 0.8; constant k has no coefficient
    return pd.DataFrame(
        {"f": [1.0, 2.0, 3.0, 4.0, 5.0], "g": [5.0, 3.0, 4.0, 1.0, 2.0], "k": np.ones(5),
         "y": [2.0, 4.0, 6.0, 8.0, 11.0]}
    )


def assert_spearman_fallback(top):
    assert list(top) == ["y"] and list(top["y"]) == ["f", "g"]
    assert top["y"]["f"] == pytest.approx(1.0, abs=1e-12)
    assert top["y"]["g"] == pytest.approx(0.8, abs=1e-12)
    assert all(type(v) is float for v in top["y"].values())


@pytest.mark.parametrize(
    "install",
    [
        lambda mp: mp.setattr(corvane, "_mi_reg", None),
        lambda mp: mp.setattr(corvane, "_mi_reg", MiStub(exc=ValueError("refused"))),
        lambda mp: mp.setattr(corvane, "_mi_reg", MiStub(values=[])),
        lambda mp: mp.setattr(corvane, "_mi_reg", MiStub(values=[0.5, "not a number", 0.25])),
    ],
    ids=["none", "raises", "returns-nothing", "unconvertible-value"],
)
def test_spearman_fallback_when_mutual_information_gives_nothing(monkeypatch, install):
    install(monkeypatch)
    assert_spearman_fallback(mi_top(run(fallback_frame(), target="y")))


def test_spearman_fallback_when_the_real_estimator_refuses_missing_values():
    df = pd.DataFrame(
        {"f": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], "g": [6.0, 5.0, NAN, 3.0, 2.0, 1.0], "h": [2.0, 1.0, 4.0, 3.0, 6.0, 5.0],
         "y": [1.0, 2.0, 3.0, 4.0, 5.0, 7.0]}
    )
    top = mi_top(run(df, target="y"))["y"]
    # h: rank differences of 1 at every row, 1 - 6 * 6 / (6 * 35)
    assert top == pytest.approx({"f": 1.0, "g": 1.0, "h": 29 / 35}, abs=1e-12)
    assert list(top)[-1] == "h"


def test_mutual_information_values_are_kept_as_floats_even_when_zero(mi):
    mi(np.array([0.0, 0.0, 0.0]))
    top = mi_top(run(fallback_frame(), target="y"))["y"]
    assert top == {"f": 0.0, "g": 0.0, "k": 0.0}
    assert all(type(v) is float for v in top.values())


def test_mutual_information_values_pair_with_columns_by_position(mi):
    mi([np.float64(0.3)])
    assert mi_top(run(fallback_frame(), target="y")) == {"y": {"f": 0.3}}


def test_relevance_is_sorted_highest_first_and_stably(mi):
    mi(np.array([0.5, 0.9, 0.5, 0.7, 0.5]))
    df = pd.DataFrame({f"f{i}": np.arange(8.0) * (i + 1) for i in range(5)})
    df["y"] = np.arange(8.0)
    top = mi_top(run(df, target="y"))["y"]
    assert list(top.items()) == [("f1", 0.9), ("f3", 0.7), ("f0", 0.5), ("f2", 0.5), ("f4", 0.5)]
    assert all(type(v) is float for v in top.values())


def test_mutual_information_lets_non_exception_errors_through(mi):
    mi(exc=KeyboardInterrupt())
    with pytest.raises(KeyboardInterrupt):
        run(fallback_frame(), target="y")


class SpearmanRecording(EDA):
    def __init__(self, fail_at=None):
        super().__init__()
        self.fail_at = fail_at
        self.calls = []

    def _spearman_abs(self, x, y):
        self.calls.append((type(x), x.dtype, x.tolist(), type(y), y.tolist()))
        if len(self.calls) == self.fail_at:
            raise ValueError("stop")
        return 0.1 * len(self.calls)


def test_spearman_fallback_gets_coerced_value_arrays(monkeypatch):
    monkeypatch.setattr(corvane, "_mi_reg", None)
    eda = SpearmanRecording()
    df = pd.DataFrame({"i": [1, 2, 3], "f": [0.5, NAN, 1.5], "y": [1.0, NAN, 3.0]})
    top = mi_top(run(df, eda, target="y"))["y"]
    (tx1, dx1, x1, ty1, y1), (tx2, dx2, x2, ty2, y2) = eda.calls
    assert (tx1, dx1, x1) == (np.ndarray, np.dtype("int64"), [1, 2, 3])
    assert (tx2, dx2) == (np.ndarray, np.dtype(float))
    assert x2[0] == 0.5 and math.isnan(x2[1]) and x2[2] == 1.5
    assert ty1 is np.ndarray and ty2 is np.ndarray
    for y in (y1, y2):
        assert y[0] == 1.0 and math.isnan(y[1]) and y[2] == 3.0
    assert list(top.items()) == [("f", 0.2), ("i", 0.1)]


def test_spearman_fallback_stops_at_the_first_error_and_keeps_earlier_values(monkeypatch):
    monkeypatch.setattr(corvane, "_mi_reg", None)
    eda = SpearmanRecording(fail_at=2)
    df = pd.DataFrame({"a": [1.0, 2.0, 4.0], "b": [2.0, 1.0, 0.0], "c": [0.0, 1.0, 1.0], "y": [1.0, 2.0, 3.0]})
    assert mi_top(run(df, eda, target="y")) == {"y": {"a": 0.1}}
    assert len(eda.calls) == 2


# ---- the correlation ratio --------------------------------------------------------------------


@pytest.mark.parametrize(
    "y, groups, expected",
    [
        ([1.0, 2.0, 3.0], list("abc"), 1.0),
        ([1.0, 2.0, 3.0], list("aab"), 0.75),
        ([3.0, 3.0, 3.0], list("abc"), 0.0),
        ([1.0, 2.0], ["a", None], None),
        ([1.0, 2.0], ["a", "b"], 1.0),
        ([1.0, 3.0], ["a", "a"], 0.0),
        ([1.0, NAN, 2.0], ["a", "b", "b"], 1.0),
        ([1.0, 2.0, 3.0, 4.0], ["a", "b", "a", "b"], 0.2),
        (["1", "x", "3", "5"], ["a", "a", "b", "b"], 0.75),
        ([1, 2, 3], pd.Categorical(["a", "a", "b"], categories=["b", "a", "unused"]), 0.75),
        ([1.0, 2.0, 3.0, 4.0], [1, 1, 2.5, 2.5], 0.8),
        ([], [], None),
    ],
    ids=["abc", "aab", "constant-y", "one-valid-pair", "two-pairs", "one-level", "missing-y", "alternating",
         "texts-coerced", "category-input", "numeric-levels", "empty"],
)
def test_correlation_ratio(y, groups, expected):
    got = EDA()._correlation_ratio_num_cat(pd.Series(y), pd.Series(groups))
    if expected is None:
        assert got is None
    else:
        assert type(got) is float and got == pytest.approx(expected, abs=1e-15)


class AsTypeRaises:
    def __init__(self, exc):
        self.exc = exc

    def astype(self, dtype):
        raise self.exc


def test_correlation_ratio_guard():
    eda = EDA()
    assert eda._correlation_ratio_num_cat(pd.Series([1.0, 2.0]), AsTypeRaises(ValueError("no"))) is None
    assert eda._correlation_ratio_num_cat(pd.Series([1.0, 2.0]), ["a", "b"]) is None
    assert eda._correlation_ratio_num_cat(pd.Series([1.0, 2.0]), pd.Series(["a", "b", "c"])) is None
    with pytest.raises(KeyboardInterrupt):
        eda._correlation_ratio_num_cat(pd.Series([1.0, 2.0]), AsTypeRaises(KeyboardInterrupt()))


def test_categorical_relevance_in_the_report():
    df = pd.DataFrame(
        {"aab": ["a", "a", "b"] * 8, "abc": ["a", "b", "c"] * 8, "one": ["a"] + [None] * 23, "y": [1.0, 2.0, 3.0] * 8}
    )
    top = cat_top(run(df, target="y"))
    assert list(top) == ["y"]
    assert list(top["y"].items()) == [("abc", 1.0), ("aab", 0.75)]


def test_constant_target_gives_zero_entries():
    df = pd.DataFrame({"c": list("ab") * 12, "d": list("xyz") * 8, "y": np.full(24, 3.0)})
    assert cat_top(run(df, target="y")) == {"y": {"c": 0.0, "d": 0.0}}


def test_text_target_is_a_categorical_column_for_the_numeric_target():
    df = pd.DataFrame({"y1": [1.0, 2.0, 3.0, 4.0], "y2": ["a", "a", "b", "b"]})
    rep = run(df, target=["y1", "y2"])
    assert cat_top(rep) == {"y1": {"y2": 0.8}}


class RatioRecording(EDA):
    def __init__(self, result=0.5):
        super().__init__()
        self.result = result
        self.calls = []

    def _correlation_ratio_num_cat(self, y, x_cat):
        self.calls.append((y.name, y.dtype, len(y), x_cat.name))
        return self.result


@pytest.mark.parametrize(
    "options, measured",
    [({}, 80), ({"max_cat_features": 100}, 100), ({"max_cat_features": 2}, 2), ({"max_cat_features": 0}, 0),
     ({"max_cat_features": -1}, 99)],
)
def test_categorical_relevance_measures_the_first_max_cat_features_columns(options, measured):
    eda = RatioRecording()
    df = pd.DataFrame({f"c{i:03d}": ["a", "b"] * 3 for i in range(100)})
    df["y"] = pd.array([1, 2, 3, 4, 5, 6], dtype="Int64")
    rep = run(df, eda, target="y", **options)
    assert [c[3] for c in eda.calls] == [f"c{i:03d}" for i in range(measured)]
    # the target column goes in as stored
    assert all(c[:3] == ("y", pd.Int64Dtype(), 6) for c in eda.calls)
    assert (cat_top(rep) is None) is (measured == 0)


def test_categorical_relevance_reads_every_row():
    eda = RatioRecording()
    df = pd.DataFrame({"c": ["a", "b"] * 4001, "y": np.arange(8002.0)})
    run(df, eda, target="y", max_mi_features=0)
    assert eda.calls == [("y", np.dtype(float), 8002, "c")]


@pytest.mark.parametrize("result, stored", [(np.float64(0.25), 0.25), ("0.5", 0.5), (1, 1.0), (None, None)])
def test_categorical_relevance_stores_the_float_of_each_value(result, stored):
    rep = run(pd.DataFrame({"c": list("ab"), "y": [1.0, 2.0]}), RatioRecording(result), target="y")
    if stored is None:
        assert cat_top(rep) is None
    else:
        value = cat_top(rep)["y"]["c"]
        assert type(value) is float and value == stored


def test_categorical_relevance_value_that_is_no_number_fails_the_call():
    with pytest.raises(ValueError):
        run(pd.DataFrame({"c": list("ab"), "y": [1.0, 2.0]}), RatioRecording("high"), target="y")


def test_max_cat_features_none_fails_at_the_categorical_cut():
    df = pd.DataFrame({"c": list("ab"), "y": [1.0, 2.0]})
    assert list(run(df, max_cat_features=None)["relationships"]["rare_category_share_by_col"]) == ["c"]
    with pytest.raises(TypeError):
        run(df, target="y", max_cat_features=None)


# ---- target statistics -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "values, zero_share, skew, kurt",
    [
        ([0.0, 0.0, NAN, 5.0], 0.75, 1 / math.sqrt(2), -1.5),
        ([0.0, INF, 0.0, INF], 0.5, NAN, NAN),
        ([-INF, 0.0, 1.0, 2.0], 0.25, 0.0, -1.5),
        (["0", "0", "x", "5"], 0.75, 1 / math.sqrt(2), -1.5),
        (list("abcd"), 1.0, NAN, NAN),
        (pd.array([0, None, 1, 2], dtype="Int64"), 0.5, 0.0, -1.5),
    ],
    ids=["zeros-and-nan", "zero-and-inf", "minus-inf", "numeric-texts", "texts", "nullable"],
)
def test_one_target_statistics(values, zero_share, skew, kurt):
    target = "".join(["ta", "rget"])
    df = pd.DataFrame({"x": np.arange(4.0), "target": values})
    section = run(df, target=target)["target"]
    assert list(section) == ["task", "name", "skew", "kurtosis", "zero_share"]
    assert section["name"] is target
    assert type(section["zero_share"]) is float and section["zero_share"] == zero_share
    for key, want in (("skew", skew), ("kurtosis", kurt)):
        got = section[key]
        assert type(got) is float
        assert (math.isnan(got) and math.isnan(want)) or got == pytest.approx(want, abs=1e-12)


def test_several_targets_statistics():
    df = pd.DataFrame({"a": [0.0, 0.0, 5.0, NAN], "b": ["1", "2", "3", "x"], "c": [0.0, 1.0, 0.0, 1.0]})
    section = run(df, target=["c", "a", "b"])["target"]
    assert list(section) == ["task", "per_target"]
    per_target = section["per_target"]
    assert list(per_target) == ["c", "a", "b"]
    assert all(list(v) == ["skew", "kurtosis", "zero_share"] for v in per_target.values())
    assert [per_target[t]["zero_share"] for t in "cab"] == [0.5, 0.75, 0.25]
    assert per_target["a"]["skew"] == pytest.approx(1 / math.sqrt(2))
    assert per_target["b"]["skew"] == pytest.approx(0.0, abs=1e-12)


def test_repeated_target_takes_the_several_target_form_with_one_entry():
    df = pd.DataFrame({"a": [0.0, 1.0, 2.0, 0.0], "b": [1.0, 2.0, 3.0, 4.0]})
    section = run(df, target=["a", "zz", "a"])["target"]
    assert list(section) == ["task", "per_target"] and list(section["per_target"]) == ["a"]
    assert section["per_target"]["a"]["zero_share"] == 0.5


def test_target_statistics_without_rows():
    df = pd.DataFrame({"a": pd.Series([], dtype=float), "y": pd.Series([], dtype=float)})
    section = run(df, target="y")["target"]
    assert type(section["zero_share"]) is float and math.isnan(section["zero_share"])


def test_target_statistics_use_the_objects_helpers_on_converted_values():
    class Recording(EDA):
        def __init__(self):
            super().__init__()
            self.seen = []

        def _safe_skew(self, x):
            self.seen.append(("skew", type(x), x.dtype, list(x)))
            return None

        def _safe_kurtosis(self, x):
            self.seen.append(("kurtosis", type(x), x.dtype, list(x)))
            return -7.0

    eda = Recording()
    section = run(pd.DataFrame({"t": ["1", "x", "3"]}), eda, target="t")["target"]
    assert section["skew"] is None and section["kurtosis"] == -7.0
    # the last two calls are the target statistics (the target quality follows only for numeric dtypes)
    assert [s[0] for s in eda.seen] == ["skew", "kurtosis"]
    for _name, kind, dtype, values in eda.seen:
        assert kind is np.ndarray and dtype == np.dtype(float)
        assert values[0] == 1.0 and math.isnan(values[1]) and values[2] == 3.0


# ---- numpy's global random state ------------------------------------------------------------------


def tied_frame():
    # tied values: the estimate depends on the noise that scikit-learn draws
    r = np.random.default_rng(11)
    x = r.integers(0, 4, size=80).astype(float)
    z = r.integers(0, 3, size=80).astype(float)
    return pd.DataFrame({"x": x, "z": z, "y": x * 2 + r.integers(0, 2, size=80)})


def test_mutual_information_draws_from_the_global_random_state():
    df = tied_frame()
    np.random.seed(123)
    first = mi_top(run(df, target="y"))
    np.random.seed(123)
    assert mi_top(run(df, target="y")) == first
    np.random.seed(124)
    assert mi_top(run(df, target="y")) != first


@pytest.mark.parametrize("n_rows", [50, 8001])
def test_nothing_else_draws_from_the_global_random_state(monkeypatch, mi, n_rows):
    mi()
    monkeypatch.setattr(corvane, "_adfuller", lambda y, autolag: (0.0, 0.5))  # only for speed
    df = big_frame(n_rows)
    df.index = pd.date_range("2022-01-01", periods=n_rows, freq="h")
    np.random.seed(5)
    before = np.random.get_state()
    run(df, target=["y", "y2"])
    after = np.random.get_state()
    assert np.array_equal(after[1], before[1]) and after[2] == before[2]
