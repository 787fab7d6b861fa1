"""Rare-level shares, numeric summaries, outlier share, scale spread and the correlation profile."""
import math

import numpy as np
import pandas as pd
import pytest

from corvane import EDA
from helpers import run

pytestmark = pytest.mark.filterwarnings("ignore")

NAN = float("nan")
INF = float("inf")


def rare(df, **options):
    return run(df, **options)["relationships"]["rare_category_share_by_col"]


# ---- rare-level shares ---------------------------------------------------------------


@pytest.mark.parametrize(
    "values, share",
    [
        (list("abcdef"), 1.0),                                 # every value distinct
        (["a"] * 990 + ["r"] * 10, 0.01),                      # 1000 rows: threshold 10, 10 is rare
        (["a"] * 989 + ["r"] * 11, 0.0),                       # 11 is not
        (["a"] * 500 + ["b"] * 497 + [None] * 3, 0.003),       # missing values form a level
        (["a"] * 147 + ["r"] * 3, 0.0),                        # 150 rows: threshold 2
        (["a"] * 148 + ["r"] * 2, 2 / 150),
        (["a"] * 247 + ["r"] * 3, 0.0),                        # 250 rows: threshold still 2
        (["a"] * 347 + ["r"] * 3, 3 / 350),                    # 350 rows: threshold 3
        (["a"] * 346 + ["r"] * 4, 0.0),
        (["a", "a", "a", "b", "b", "b"], 0.0),
        (["a", "a", "b", "b", "c", "c", "c", "c"], 0.5),       # two levels of 2 in 8 rows
        ([np.nan] * 4, 0.0),
    ],
    ids=["distinct", "1000-rows-10", "1000-rows-11", "three-missing", "150-rows-3", "150-rows-2", "250-rows-3",
         "350-rows-3", "350-rows-4", "two-levels-of-3", "two-levels-of-2", "all-missing"],
)
def test_rare_share(values, share):
    got = rare(pd.DataFrame({"c": pd.Series(values, dtype=object)}))
    assert list(got) == ["c"]
    assert type(got["c"]) is float and got["c"] == share


def test_rare_share_counts_categories_that_occur_only():
    col = pd.Categorical(["x"] * 5 + ["y"], categories=["x", "y", "unused"])
    # value_counts lists the unused category with count 0, which is rare but adds no rows
    assert rare(pd.DataFrame({"c": col})) == {"c": 1 / 6}


@pytest.mark.parametrize(
    "limit, expected",
    [(None, ["a", "b", "c"]), (80, ["a", "b", "c"]), (2, ["a", "b"]), (1, ["a"]), (0, []), (-1, ["a", "b"]),
     (-3, [])],
)
def test_max_cat_features_ends_the_slice(limit, expected):
    df = pd.DataFrame({"a": list("abc"), "n": [1.0, 2.0, 3.0], "b": list("xyz"), "c": list("pqr")})
    assert list(rare(df, max_cat_features=limit)) == expected


@pytest.mark.parametrize("limit", [80.0, "80", 2.5])
def test_max_cat_features_that_cannot_slice_raises(limit):
    with pytest.raises(TypeError):
        run(pd.DataFrame({"a": list("abc")}), max_cat_features=limit)


def test_frame_without_rows_has_no_rare_shares():
    assert rare(pd.DataFrame({"a": pd.Series([], dtype=object)})) == {}


def refusing_value_counts(monkeypatch, name, exc):
    real = pd.Series.value_counts

    def value_counts(self, *args, **kwargs):
        if self.name == name:
            raise exc
        return real(self, *args, **kwargs)

    monkeypatch.setattr(pd.Series, "value_counts", value_counts)


def test_rare_share_failing_for_one_column_leaves_it_out(monkeypatch):
    refusing_value_counts(monkeypatch, "b", ValueError("counts"))
    df = pd.DataFrame({"a": list("aab"), "b": list("xyz"), "c": list("ppp")})
    assert rare(df) == {"a": 1.0, "c": 0.0}


def test_rare_share_lets_non_exception_errors_through(monkeypatch):
    refusing_value_counts(monkeypatch, "b", KeyboardInterrupt())
    with pytest.raises(KeyboardInterrupt):
        rare(pd.DataFrame({"a": list("aab"), "b": list("xyz")}))


# ---- numeric summaries ----------------------------------------------------------------


def summary(values, **kwargs):
    df = pd.DataFrame({"x": values})
    return run(df, **kwargs)["distributions"]["numeric_summary"]["x"]


def test_summary_keys_order_and_types():
    s = summary([1.0, 2.0, 4.0, 7.0])
    assert list(s) == ["min", "median", "max", "std", "skew", "kurtosis"]
    assert all(type(v) is float for v in s.values())
    assert (s["min"], s["median"], s["max"]) == (1.0, 3.0, 7.0)
    assert s["std"] == pytest.approx(math.sqrt(((2.5**2) + (1.5**2) + (0.5**2) + (3.5**2)) / 4))


def test_boolean_column_is_summarised_as_zeros_and_ones():
    s = summary([True, False, True, True])
    assert (s["min"], s["median"], s["max"], s["std"]) == (0.0, 1.0, 1.0, math.sqrt(3 / 16))
    assert all(type(v) is float for v in s.values())


def test_column_without_finite_values():
    df = pd.DataFrame({"x": [NAN, INF, -INF, NAN, NAN, NAN], "y": [1.0, 2.0, 3.0, 4.0, 5.0, 100.0]})
    dist = run(df)["distributions"]
    s = dist["numeric_summary"]["x"]
    assert all(type(s[k]) is float and math.isnan(s[k]) for k in ["min", "median", "max", "std"])
    # the x column adds an outlier share of 0.0 to the mean and no range
    assert dist["outlier_share_overall"] == (0.0 + 1 / 6) / 2
    assert dist["scale_spread_ratio"] == 1.0


def test_infinite_value_beside_finite_ones():
    s = summary([1.0, 2.0, INF])
    assert (s["min"], s["median"], s["max"]) == (1.0, 2.0, INF)
    assert math.isnan(s["std"])
    assert s["skew"] == 0.0  # of the finite values 1 and 2


def test_nullable_integers_with_missing_values():
    s = summary(pd.array([1, None, 3, 8], dtype="Int64"))
    assert (s["min"], s["median"], s["max"]) == (1.0, 3.0, 8.0)
    assert all(type(v) is float for v in s.values())


@pytest.mark.parametrize(
    "columns, ratio",
    [
        ({"a": [0.0, 2.0, 1.0], "b": [0.0, 1000.0, 5.0]}, 500.0),
        ({"a": [1.0, 4.0, 2.0]}, 1.0),
        ({"a": [3.0, 3.0, 3.0]}, 0.0),
        ({"k": [3.0, 3.0, 3.0], "b": [0.0, 5.0, 1.0]}, 5.0 / 1e-12),
        ({"a": [1.0, 2.0, INF], "b": [1.0, 2.0, 3.0]}, INF),
        ({"a": [1.0, INF, 1.0], "b": [-INF, 0.0, 0.0]}, NAN),
        ({"t": ["a", "b", "c"]}, 0.0),
        ({"n": [NAN, NAN, NAN], "b": [0.0, 4.0, 1.0]}, 1.0),
    ],
    ids=["2-and-1000", "single", "single-constant", "constant-beside-5", "infinite-range", "all-infinite",
         "no-numeric", "no-finite-beside-4"],
)
def test_scale_spread_ratio(columns, ratio):
    got = run(pd.DataFrame(columns))["distributions"]["scale_spread_ratio"]
    assert type(got) is float
    assert (math.isnan(got) and math.isnan(ratio)) or got == ratio


def test_no_numeric_column():
    dist = run(pd.DataFrame({"t": list("abc")}))["distributions"]
    assert dist == {"numeric_summary": {}, "outlier_share_overall": 0.0, "scale_spread_ratio": 0.0}
    assert type(dist["outlier_share_overall"]) is float


def test_outlier_share_overall_is_the_mean_over_every_numeric_column():
    df = pd.DataFrame(
        {
            "a": [1.0, 2.0, 3.0, 4.0, 5.0, 100.0],   # 1/6
            "b": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0],     # 0
            "k": [0.0] * 5 + [100.0],                # interquartile range 0: 0
            "short": [1.0, 2.0, NAN, NAN, NAN, 900.0],  # three finite values: 0
        }
    )
    got = run(df)["distributions"]["outlier_share_overall"]
    assert type(got) is float and got == pytest.approx((1 / 6) / 4, abs=1e-15)


class Recording(EDA):
    def __init__(self):
        super().__init__()
        self.seen = []

    def _safe_skew(self, x):
        self.seen.append(("skew", x.dtype, x.tolist()))
        return "skew-of"

    def _safe_kurtosis(self, x):
        self.seen.append(("kurtosis", x.dtype, x.tolist()))
        return None

    def _iqr_outlier_share(self, arr):
        self.seen.append(("iqr", arr.dtype, arr.tolist()))
        return 0.25


def test_summary_helpers_are_looked_up_on_the_object():
    eda = Recording()
    df = pd.DataFrame({"i": [1, 2, 3], "t": list("abc"), "b": [True, False, True]})
    dist = run(df, eda)["distributions"]
    assert eda.seen == [
        ("skew", np.dtype(float), [1.0, 2.0, 3.0]),
        ("kurtosis", np.dtype(float), [1.0, 2.0, 3.0]),
        ("iqr", np.dtype(float), [1.0, 2.0, 3.0]),
        ("skew", np.dtype(float), [1.0, 0.0, 1.0]),
        ("kurtosis", np.dtype(float), [1.0, 0.0, 1.0]),
        ("iqr", np.dtype(float), [1.0, 0.0, 1.0]),
    ]
    assert dist["numeric_summary"]["i"]["skew"] == "skew-of"
    assert dist["numeric_summary"]["i"]["kurtosis"] is None
    assert dist["outlier_share_overall"] == 0.25


def test_outlier_share_errors_reach_the_caller():
    class Failing(EDA):
        def _iqr_outlier_share(self, arr):
            raise ValueError("no outliers today")

    with pytest.raises(ValueError, match="no outliers today"):
        run(pd.DataFrame({"a": [1.0, 2.0]}), Failing())


# ---- correlation ----------------------------------------------------------------------


def strong(df, **options):
    got = run(df, **options)["relationships"]["strong_corr_proportion_thr_0.95"]
    assert type(got) is float
    return got


@pytest.mark.parametrize(
    "columns, share",
    [
        ({"a": [1.0, 2.0, 3.0, 4.0]}, 0.0),
        ({"a": [1.0, 2.0, 3.0, 4.0], "b": [1.0, 2.0, 3.0, 4.0]}, 1.0),
        ({"a": [1.0, 2.0, 3.0, 4.0], "b": [4.0, 3.0, 2.0, 1.0]}, 1.0),
        ({"a": [1.0, 1.0, 1.0], "b": [2.0, 2.0, 2.0]}, 0.0),
        ({"a": [1.0, 2.0, 3.0, 4.0], "b": [2.0, 4.0, 6.0, 9.0], "c": [3.0, 1.0, 4.0, 1.5]}, 1 / 3),
        ({"a": [1.0, 2.0, 3.0, 4.0], "b": [2.0, 4.0, 6.0, 9.0], "k": [1.0, 1.0, 1.0, 1.0]}, 1 / 3),
        ({"a": [1.0, 2.0, 3.0, 4.0], "t": list("abcd")}, 0.0),
    ],
    ids=["one-column", "identical", "reversed", "two-constant", "one-pair-of-three", "constant-third",
         "one-numeric-one-text"],
)
def test_strong_correlation_share(columns, share):
    assert strong(pd.DataFrame(columns)) == share


def corr_frame():
    # spearman and kendall see a monotone pair, pearson sees 0.94
    x = np.arange(1.0, 11.0)
    return pd.DataFrame({"x": x, "e": np.exp(x), "n": [3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0, 5.0, 3.0]})


@pytest.mark.parametrize(
    "method, share",
    [("spearman", 1 / 3), ("kendall", 1 / 3), ("pearson", 0.0), ("bogus", 0.0), (None, 0.0),
     (lambda a, b: 1.0, 1.0), (lambda a, b: -0.96, 1.0), (lambda a, b: 0.5, 0.0)],
    ids=["spearman", "kendall", "pearson", "rejected", "none", "callable-1", "callable-negative", "callable-0.5"],
)
def test_corr_method_is_passed_to_pandas_and_kept_in_the_report(method, share):
    rep = run(corr_frame(), corr_method=method)
    assert rep["relationships"]["corr_method"] is method
    assert rep["relationships"]["strong_corr_proportion_thr_0.95"] == share


def test_default_method_is_spearman():
    rep = run(corr_frame())
    assert rep["relationships"]["corr_method"] == "spearman"
    assert rep["relationships"]["strong_corr_proportion_thr_0.95"] == 1 / 3


class CorrRecording(EDA):
    def __init__(self):
        super().__init__()
        self.calls = []

    def _corr_proportion_strong(self, corr, **kwargs):
        self.calls.append((corr.copy(), kwargs))
        return 0.125


@pytest.mark.parametrize(
    "columns, options, matrix_columns",
    [
        ({"a": [1.0, 2.0, 4.0], "b": [1.0, 0.0, 2.0], "t": list("xyz")}, {}, ["a", "b"]),
        ({"a": [1.0, 2.0, 4.0], "t": list("xyz")}, {}, []),
        ({"a": [1.0, 2.0, 4.0], "b": [1.0, 0.0, 2.0]}, {"corr_method": "bogus"}, []),
        ({"a": [1.0, 2.0, 4.0], "y": [1.0, 0.0, 2.0], "f": [True, False, True]}, {"target": "y"}, ["a", "y", "f"]),
    ],
    ids=["two-numeric", "one-numeric", "rejected-method", "target-and-bool-included"],
)
def test_strong_share_helper_gets_the_matrix_and_threshold_by_keyword(columns, options, matrix_columns):
    eda = CorrRecording()
    rep = run(pd.DataFrame(columns), eda, **options)
    ((corr, kwargs),) = eda.calls
    assert kwargs == {"thr": 0.95}
    assert type(corr) is pd.DataFrame and list(corr.columns) == matrix_columns
    assert corr.empty is (not matrix_columns)
    assert rep["relationships"]["strong_corr_proportion_thr_0.95"] == 0.125
