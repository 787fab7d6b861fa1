"""Every guard of the engine, through a whole call: the library call inside it
raises KeyboardInterrupt, which reaches the caller with no report; the same call
raises an ordinary exception, and the report holds the guard's fallback and is
otherwise what the plain-Python model gives under the same failure.

One row per guard: the ten guarded steps, then the methods that guard
themselves (``_pct`` has a test of its own below: the engine hands it only
floats, so no library call inside it can fail during a call).
"""
import math
from dataclasses import dataclass, field
from typing import Callable, Optional

import numpy as np
import pandas as pd
import pytest
from scipy.stats import spearmanr

import corvane
from corvane import EDA
from frames import assert_frame_unchanged, frame_state
from helpers import FloatRaises
from reference import check_engine_against_model

pytestmark = pytest.mark.filterwarnings("ignore")

SEED = 7
OPTIONS = {"target": "y", "freq": "D"}


def shared_frame():
    """48 daily rows over 50 days: copies of columns, rare levels, a copy of the target."""
    rng = np.random.default_rng(13)
    days = pd.date_range("2022-01-01", periods=50, freq="D").delete([10, 30])
    n = len(days)
    a = rng.normal(size=n)
    b = rng.integers(0, 40, size=n)
    y = a + rng.normal(scale=0.5, size=n) + 0.05 * np.arange(n)
    c1 = np.array(["p", "q"] * (n // 2), dtype=object)
    c1[5] = "rare"
    c2 = pd.Categorical(["u"] * (n - 3) + ["v", "w", "w"])
    return pd.DataFrame(
        {
            "a": a,
            "a2": a.copy(),
            "b": b,
            "b2": b.copy(),
            "c1": c1,
            "when": days[rng.permutation(n)],
            "y": y,
            "y_copy": y.copy(),
            "c2": c2,  # last: filling a categorical column with text fails and ends the duplicate search
        },
        index=days,
    )


def high_cardinality_frame():
    rng = np.random.default_rng(3)
    return pd.DataFrame({"c": [f"id{i}" for i in range(1100)], "y": rng.normal(size=1100)})


# ---- failing library calls ------------------------------------------------------


def failing(real, exc_type, when=None):
    """`real`, except that it raises `exc_type` wherever `when(*args, **kwargs)` holds."""

    def stub(*args, **kwargs):
        if when is None or when(*args, **kwargs):
            raise exc_type("raised by the test")
        return real(*args, **kwargs)

    return stub


def patch(owner, name, when=None):
    """Installs a failing `owner.name` (a module function, or a method on its class)."""

    def install(monkeypatch, exc_type):
        monkeypatch.setattr(owner, name, failing(getattr(owner, name), exc_type, when))

    return install


def named(label):
    return lambda obj, *args, **kwargs: getattr(obj, "name", None) == label


def second_count_of(label):
    """Series.nunique failing at every second count of column `label`: the
    constant-column step counts each column first, the cardinality score then
    counts the categorical ones."""

    def install(monkeypatch, exc_type):
        real = pd.Series.nunique
        counts = []

        def when(series, *args, **kwargs):
            if series.name != label:
                return False
            counts.append(1)
            return len(counts) % 2 == 0

        monkeypatch.setattr(pd.Series, "nunique", failing(real, exc_type, when))

    return install


class PandasWith:
    """The pandas module as the engine reaches it through its name `pd`, with some names replaced."""

    def __init__(self, **replaced):
        self.__dict__.update(replaced)

    def __getattr__(self, name):
        return getattr(pd, name)


def pandas_series_failing(monkeypatch, exc_type):
    # pd.Series builds the finite values' series in _autocorr_at_lags, outside its per-lag guard
    monkeypatch.setattr(corvane, "pd", PandasWith(Series=failing(pd.Series, exc_type)))


def without_mi(monkeypatch):
    monkeypatch.setattr(corvane, "_mi_reg", None)


# ---- the fallbacks --------------------------------------------------------------


def per_target(report):
    return report["time_series"]["per_target"]["y"]


def leakage_recommendation(report):
    (text,) = [r for r in report["recommendations"] if r.startswith("Leakage hints for 'y': ")]
    return text[len("Leakage hints for 'y': ") :]


def duplicate_pairs_before_b(got, normal):
    assert normal["schema"]["duplicate_cols_examples"] == [("a2", "a"), ("b2", "b"), ("y_copy", "y")]
    assert got["schema"]["duplicate_cols_examples"] == [("a2", "a")]


def no_rare_share_for_c2(got, normal):
    shares = normal["relationships"]["rare_category_share_by_col"]
    assert list(shares) == ["c1", "c2"]
    assert got["relationships"]["rare_category_share_by_col"] == {"c1": shares["c1"]}


def empty_correlation_matrix(got, normal):
    assert normal["relationships"]["strong_corr_proportion_thr_0.95"] > 0.0
    assert got["relationships"]["strong_corr_proportion_thr_0.95"] == 0.0


def spearman_relevance(got, normal):
    df = shared_frame()
    want = {c: abs(spearmanr(df[c], df["y"])[0]) for c in ["a", "a2", "b", "b2", "y_copy"]}
    rel = got["relationships"]["mutual_information_top_by_target"]["y"]
    assert rel == pytest.approx(want, rel=1e-12)
    assert rel["y_copy"] == 1.0 and normal["relationships"]["mutual_information_top_by_target"]["y"] != rel


def spearman_entries_before_b(got, normal):
    assert set(normal["relationships"]["mutual_information_top_by_target"]["y"]) == {"a", "a2", "b", "b2", "y_copy"}
    rel = got["relationships"]["mutual_information_top_by_target"]["y"]
    assert set(rel) == {"a", "a2"}
    assert rel["a"] == normal["relationships"]["mutual_information_top_by_target"]["y"]["a"]


def no_time_index(got, normal):
    assert normal["time_series"]["unique_periods"] == 48
    assert got["time_series"] == {}  # the frame's own DatetimeIndex is not considered either


def no_grid_coverage(got, normal):
    assert normal["time_series"]["missing_ts_share"] == pytest.approx(1 - 48 / 50)
    assert got["time_series"]["missing_ts_share"] == 0.0


def no_adf_pvalue(got, normal):
    assert isinstance(per_target(normal)["adfuller_pvalue"], float)
    assert per_target(got)["adfuller_pvalue"] is None
    assert per_target(got)["autocorr_at_lags"] == per_target(normal)["autocorr_at_lags"]


def no_autocorrelations(got, normal):
    assert list(per_target(normal)["autocorr_at_lags"]) == [1, 7, 30, 365]
    assert per_target(normal)["seasonality_strength_abs"] > 0.0
    assert per_target(got)["autocorr_at_lags"] == {}
    assert per_target(got)["seasonality_strength_abs"] == 0.0
    assert per_target(got)["adfuller_pvalue"] == per_target(normal)["adfuller_pvalue"]


def high_cardinality_column_skipped(got, normal):
    assert any(r.startswith("High-cardinality categoricals [('c', 1100)]") for r in normal["recommendations"])
    assert not any(r.startswith("High-cardinality") for r in got["recommendations"])
    assert got["score_breakdown"]["categorical_cardinality"] > normal["score_breakdown"]["categorical_cardinality"]


def not_numeric(got, normal):
    assert normal["schema"]["numeric_cols"] == ["a", "a2", "b", "b2", "y", "y_copy"]
    assert got["schema"]["numeric_cols"] == []
    assert got["distributions"]["numeric_summary"] == {}


def not_categorical(got, normal):
    assert normal["schema"]["categorical_cols"] == ["c1", "c2"]
    assert got["schema"]["categorical_cols"] == []
    assert got["relationships"]["rare_category_share_by_col"] == {}


def no_statistic(key):
    def check(got, normal):
        for summary in [*normal["distributions"]["numeric_summary"].values(), normal["target"]]:
            assert isinstance(summary[key], float)
        for summary in [*got["distributions"]["numeric_summary"].values(), got["target"]]:
            assert summary[key] is None

    return check


def no_spearman_relevance(got, normal):
    assert "mutual_information_top_by_target" in normal["relationships"]
    assert "mutual_information_top_by_target" not in got["relationships"]


def no_correlation_ratio(got, normal):
    assert list(normal["relationships"]["cat_corr_ratio_top_by_target"]["y"]) != []
    assert "cat_corr_ratio_top_by_target" not in got["relationships"]


def nan_at_lag_7(got, normal):
    want = dict(per_target(normal)["autocorr_at_lags"])
    assert not math.isnan(want[7])
    want[7] = float("nan")
    assert str(per_target(got)["autocorr_at_lags"]) == str(want)


def no_correlation_hint(got, normal):
    assert leakage_recommendation(normal) == (
        "Columns with |r|\u22650.99 to target: ['y_copy']; Columns identical to target: ['y_copy']"
    )
    assert leakage_recommendation(got) == "Columns identical to target: ['y_copy']"
    assert got["score_breakdown"]["leakage_risk"] == pytest.approx(0.5)


def no_identical_hint(got, normal):
    assert leakage_recommendation(got) == "Columns with |r|\u22650.99 to target: ['y_copy']"
    assert got["score_breakdown"]["leakage_risk"] == pytest.approx(0.65)
    assert normal["score_breakdown"]["leakage_risk"] == pytest.approx(0.15)


# ---- the table ------------------------------------------------------------------


@dataclass
class Guard:
    fail: Callable  # fail(monkeypatch, exc_type) makes the library call raise exc_type
    check: Callable  # check(report_under_failure, normal_report) asserts the fallback
    options: dict = field(default_factory=lambda: dict(OPTIONS))
    frame: Callable = shared_frame
    setup: Optional[Callable] = None  # setup(monkeypatch), for both the normal and the failing call


GUARDS = {
    # the ten guarded steps
    "duplicate-columns": Guard(patch(pd.util, "hash_pandas_object", named("b")), duplicate_pairs_before_b),
    "rare-level-shares": Guard(patch(pd.Series, "value_counts", named("c2")), no_rare_share_for_c2),
    "correlation-matrix": Guard(patch(pd.DataFrame, "corr"), empty_correlation_matrix),
    "mutual-information": Guard(patch(corvane, "_mi_reg"), spearman_relevance),
    "spearman-fallback": Guard(patch(pd, "to_numeric", named("b")), spearman_entries_before_b, setup=without_mi),
    "time-index-from-datetime-col": Guard(
        patch(pd.DataFrame, "sort_values", lambda df, by, *a, **k: by == "when"),
        no_time_index,
        options={**OPTIONS, "datetime_col": "when"},
    ),
    "frequency-grid-coverage": Guard(patch(pd, "date_range"), no_grid_coverage),
    "adf-test": Guard(patch(corvane, "_adfuller"), no_adf_pvalue),
    "autocorrelation-and-seasonality": Guard(pandas_series_failing, no_autocorrelations),
    "cardinality-distinct-counts": Guard(
        second_count_of("c"), high_cardinality_column_skipped, options={"target": "y"}, frame=high_cardinality_frame
    ),
    # the methods that guard themselves
    "_is_numeric": Guard(patch(pd.api.types, "is_numeric_dtype"), not_numeric, options={"freq": "D"}),
    "_is_categorical": Guard(patch(pd.api.types, "is_categorical_dtype"), not_categorical),
    "_safe_skew": Guard(patch(corvane, "scipy_skew"), no_statistic("skew")),
    "_safe_kurtosis": Guard(patch(corvane, "scipy_kurtosis"), no_statistic("kurtosis")),
    "_spearman_abs": Guard(patch(corvane, "spearmenr"), no_spearman_relevance, setup=without_mi),
    "_correlation_ratio_num_cat": Guard(
        patch(pd.Series, "astype", lambda s, dtype, *a, **k: str(dtype) == "category"), no_correlation_ratio
    ),
    "_autocorr_at_lags-per-lag": Guard(
        patch(pd.Series, "autocorr", lambda s, lag=1: lag == 7), nan_at_lag_7
    ),
    "_leakage_hints_per_target-correlation": Guard(patch(pd.DataFrame, "corrwith"), no_correlation_hint),
    "_leakage_hints_per_target-identical": Guard(
        patch(pd.Series, "equals", lambda s, other: getattr(other, "name", None) == "y"), no_identical_hint
    ),
}


@pytest.mark.parametrize("guard", GUARDS.values(), ids=GUARDS.keys())
def test_interrupt_in_a_guard_reaches_the_caller(monkeypatch, guard):
    df = guard.frame()
    before = frame_state(df)
    if guard.setup:
        guard.setup(monkeypatch)
    guard.fail(monkeypatch, KeyboardInterrupt)
    with pytest.raises(KeyboardInterrupt, match="raised by the test"):
        EDA().eda_report_and_score(df, **guard.options)
    assert_frame_unchanged(df, before)


@pytest.mark.parametrize("guard", GUARDS.values(), ids=GUARDS.keys())
def test_ordinary_exception_in_a_guard_leaves_its_fallback(monkeypatch, guard):
    df = guard.frame()
    if guard.setup:
        guard.setup(monkeypatch)
    np.random.seed(SEED)
    normal = EDA().eda_report_and_score(df, **guard.options).to_dict()
    guard.fail(monkeypatch, RuntimeError)
    result = []
    # the model, under the same failure, must agree on the whole report
    assert check_engine_against_model(corvane, df, guard.options, seed=SEED, engine_result=result) is not None
    guard.check(result[0].to_dict(), normal)


def test_pct_guard():
    assert EDA()._pct(FloatRaises(RuntimeError("raised by the test"))) == 0.0
    with pytest.raises(KeyboardInterrupt, match="raised by the test"):
        EDA()._pct(FloatRaises(KeyboardInterrupt("raised by the test")))
