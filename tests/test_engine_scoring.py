"""Component scores, per-target and overall breakdowns, and the 0-100 suitability scores."""
import dataclasses
import math

import numpy as np
import pandas as pd
import pytest

import corvane
from corvane import EDA, EdaScoreBreakdown
from helpers import COMPONENTS, AdfStub, FixedLeakageHints, FixedOutlierShare, daily, run
from reference import weighted_total

pytestmark = pytest.mark.filterwarnings("ignore")

NAN = float("nan")


def scores(df, eda=None, **options):
    sb = run(df, eda, **options)["score_breakdown"]
    assert list(sb) == COMPONENTS
    assert all(type(v) is float for v in sb.values())
    return sb


def hundredfold(breakdown):
    """100 times the weighted total, as the model makes it (not the engine's own weighted_total)."""
    return 100.0 * weighted_total(breakdown)


def noise(n, seed, *names):
    r = np.random.default_rng(seed)
    return pd.DataFrame({name: r.normal(size=n) for name in names})


# ---- size, feature:row ratio, missingness --------------------------------------------------


@pytest.mark.parametrize(
    "n_rows, expected",
    [(50000, 1.0), (49999, 0.7), (10000, 0.7), (9999, 0.4), (2000, 0.4), (1999, 0.2), (0, 0.2)],
)
def test_size_adequacy(n_rows, expected):
    assert scores(pd.DataFrame(index=range(n_rows)))["size_adequacy"] == expected


@pytest.mark.parametrize(
    "n_rows, n_features, options, expected",
    [
        (30, 1, {}, 1.0), (29, 1, {}, 0.8), (20, 1, {}, 0.8), (19, 1, {}, 0.6), (10, 1, {}, 0.6), (9, 1, {}, 0.3),
        (5, 1, {}, 0.3), (4, 1, {}, 0.1), (60, 2, {}, 1.0), (59, 2, {}, 0.8),
        (60, 3, {"target": "f0"}, 1.0), (59, 3, {"target": "f0"}, 0.8),
        (30, 1, {"target": "f0"}, 1.0), (29, 1, {"target": "f0"}, 0.8),  # only the target: divide by 1
        (0, 0, {}, 0.1), (40, 0, {}, 1.0),
    ],
)
def test_feature_to_row_ratio(n_rows, n_features, options, expected):
    df = noise(n_rows, 1, *[f"f{i}" for i in range(n_features)])
    if n_features == 0:
        df = pd.DataFrame(index=range(n_rows))
    assert scores(df, **options)["feature_to_row_ratio"] == expected


@pytest.mark.parametrize(
    "df, expected",
    [
        (pd.DataFrame({"a": [1.0, NAN, 3.0, 4.0], "b": [1.0, 2.0, 3.0, 5.0]}), 0.875),
        (pd.DataFrame({"a": [NAN, NAN], "b": [NAN, NAN]}), 0.0),
        (pd.DataFrame(index=range(3)), 0.0),   # NaN share clamps to 1.0
        (pd.DataFrame(), 1.0),
    ],
    ids=["one-of-eight", "all-missing", "rows-no-columns", "empty"],
)
def test_missingness(df, expected):
    assert scores(df)["missingness"] == expected


# ---- categorical cardinality -------------------------------------------------------------------


def distinct(n_rows, n_distinct, name="c"):
    return pd.Series([f"v{i % n_distinct}" for i in range(n_rows)], name=name)


@pytest.mark.parametrize(
    "n_rows, n_distinct, expected",
    [
        # every level is rare in these frames, so the rare penalty is 0.1 throughout
        (5000, 1000, 0.9), (5000, 1001, 0.8),
        (20000, 5000, 0.9), (20000, 10000, 0.9), (20000, 10001, 0.75),
    ],
)
def test_high_cardinality_penalty(n_rows, n_distinct, expected):
    rep = run(distinct(n_rows, n_distinct).to_frame())
    assert rep["score_breakdown"]["categorical_cardinality"] == expected
    high = [r for r in rep["recommendations"] if r.startswith("High-cardinality")]
    assert high == ([f"High-cardinality categoricals [('c', {n_distinct})]; consider embeddings/target encoding."]
                    if expected < 0.9 else [])


def test_penalty_is_capped_at_09():
    df = pd.DataFrame({f"c{i}": distinct(1100, 1001) for i in range(10)})
    sb = scores(df)
    assert sb["categorical_cardinality"] == 1.0 - 0.9
    assert 0.0 < sb["categorical_cardinality"] < 0.1


@pytest.mark.parametrize(
    "columns, options, expected",
    [
        ({"a": ["x"] * 50 + ["y"] * 50, "b": ["x"] * 90 + [f"s{i}" for i in range(10)]}, {}, 0.95),
        ({"a": ["x"] * 50 + ["y"] * 50}, {}, 1.0),
        ({"b": ["x"] * 90 + [f"s{i}" for i in range(10)]}, {}, 0.9),
        ({"a": [f"s{i}" for i in range(100)]}, {}, 0.9),  # the rare penalty is capped at 0.1
        ({"b": ["x"] * 90 + [f"s{i}" for i in range(10)]}, {"max_cat_features": 0}, 1.0),
    ],
    ids=["mean-of-0-and-0.1", "no-rare", "one-tenth-rare", "all-rare", "no-column-measured"],
)
def test_rare_level_penalty(columns, options, expected):
    assert scores(pd.DataFrame(columns), **options)["categorical_cardinality"] == pytest.approx(expected, abs=1e-15)


def test_cardinality_counts_every_categorical_column_whatever_max_cat_features():
    sb = scores(distinct(1100, 1001).to_frame(), max_cat_features=0)
    assert sb["categorical_cardinality"] == 0.9


def failing_second_nunique(monkeypatch, name, exc):
    real = pd.Series.nunique
    seen = []

    def nunique(self, *args, **kwargs):
        if self.name == name:
            seen.append(1)
            if len(seen) == 2:  # the first count is the constant-column step's
                raise exc
        return real(self, *args, **kwargs)

    monkeypatch.setattr(pd.Series, "nunique", nunique)


def test_failing_distinct_count_skips_the_column(monkeypatch):
    failing_second_nunique(monkeypatch, "c", ValueError("count"))
    rep = run(distinct(1100, 1001).to_frame())
    assert rep["score_breakdown"]["categorical_cardinality"] == 0.9
    assert not any(r.startswith("High-cardinality") for r in rep["recommendations"])


def test_failing_distinct_count_lets_non_exception_errors_through(monkeypatch):
    failing_second_nunique(monkeypatch, "c", KeyboardInterrupt())
    with pytest.raises(KeyboardInterrupt):
        run(distinct(1100, 1001).to_frame())


# ---- multicollinearity, scale, outliers, redundancy ----------------------------------------------


@pytest.mark.parametrize(
    "columns, expected",
    [
        ({"a": [1.0, 2.0, 3.0, 4.0]}, 1.0),
        ({"a": [1.0, 2.0, 3.0, 4.0], "b": [2.0, 4.0, 6.0, 9.0]}, 0.0),
        ({"a": [1.0, 2.0, 3.0, 4.0], "b": [2.0, 4.0, 6.0, 9.0], "c": [3.0, 1.0, 4.0, 1.5]}, 1.0 - 1 / 3),
    ],
)
def test_multicollinearity(columns, expected):
    assert scores(pd.DataFrame(columns))["multicollinearity"] == expected


@pytest.mark.parametrize(
    "largest, expected",
    [(10.0, 1.0), (10.5, 0.8), (100.0, 0.8), (100.5, 0.6), (1000.0, 0.6), (1000.5, 0.4)],
)
def test_scale_heterogeneity_thresholds(largest, expected):
    df = pd.DataFrame({"a": [0.0, 1.0, 0.5, 0.25], "b": [0.0, largest, 1.0, 2.0]})
    rep = run(df)
    assert rep["distributions"]["scale_spread_ratio"] == largest
    assert rep["score_breakdown"]["scale_heterogeneity"] == expected


@pytest.mark.parametrize(
    "df, expected",
    [
        (pd.DataFrame({"t": list("abc")}), 0.8),
        (pd.DataFrame({"a": pd.Series([], dtype=float)}), 0.8),
        (pd.DataFrame({"a": [1.0, np.inf] * 4, "b": [-np.inf, 0.0] * 4}), 0.4),  # NaN ratio
    ],
    ids=["no-numeric", "no-rows", "nan-ratio"],
)
def test_scale_heterogeneity_without_a_usable_ratio(df, expected):
    assert scores(df)["scale_heterogeneity"] == expected


@pytest.mark.parametrize(
    "share, expected",
    [(0.0, 1.0), (0.5, 0.4), (0.6, 1.0 - 0.72), (0.7, 1.0 - 0.8), (1.0, 1.0 - 0.8), (NAN, 1.0 - 0.8), (-0.5, 1.6)],
    ids=["none", "half", "0.6", "0.7-floor", "all", "nan", "negative-not-clamped"],
)
def test_outliers(share, expected):
    sb = scores(pd.DataFrame({"a": [1.0, 2.0, 3.0]}), FixedOutlierShare(share))
    assert sb["outliers"] == pytest.approx(expected, abs=1e-15)


@pytest.mark.parametrize(
    "n_constant, n_copies, expected",
    [(0, 0, 1.0), (3, 0, 1.0 - 0.06), (0, 1, 1.0 - 0.02), (25, 0, 1.0 - 0.4), (20, 20, 1.0 - 0.8),
     (30, 30, 1.0 - 0.8)],
)
def test_redundancy(n_constant, n_copies, expected):
    cols = {f"k{i}": [float(i)] * 4 for i in range(n_constant)}  # distinct constants: no duplicates among them
    cols["base"] = [1.0, 2.0, 4.0, 3.0]
    cols.update({f"copy{i}": [1.0, 2.0, 4.0, 3.0] for i in range(n_copies)})
    rep = run(pd.DataFrame(cols))
    assert len(rep["schema"]["constant_cols"]) == n_constant
    assert rep["score_breakdown"]["redundancy"] == pytest.approx(expected, abs=1e-15)


# ---- split viability and meta completeness -------------------------------------------------------


@pytest.mark.parametrize("n_rows, expected", [(1000, 1.0), (999, 0.7), (300, 0.7), (299, 0.4), (0, 0.4)])
def test_split_viability_without_a_time_index(n_rows, expected):
    assert scores(pd.DataFrame(index=range(n_rows)))["split_viability"] == expected


@pytest.mark.parametrize(
    "index, expected",
    [
        (pd.date_range("2022-01-01", periods=24, freq="D"), 1.0),
        (pd.date_range("2022-01-01", periods=23, freq="D"), 0.5),
        (pd.DatetimeIndex(list(pd.date_range("2022-01-01", periods=23, freq="D")) * 44), 0.5),  # 1012 rows
        (pd.DatetimeIndex([]), 1.0),
    ],
    ids=["enough", "not-enough", "not-enough-1012-rows", "no-rows"],
)
def test_split_viability_with_a_time_index(index, expected):
    df = pd.DataFrame({"v": np.arange(float(len(index)))}, index=index)
    assert scores(df)["split_viability"] == expected


@pytest.mark.parametrize("options, expected", [({}, 0.7), ({"target": "y"}, 1.0), ({"target": ["nope"]}, 0.7)])
def test_meta_completeness(options, expected):
    assert scores(noise(10, 2, "x", "y"), **options)["meta_completeness"] == expected


# ---- target quality ---------------------------------------------------------------------------------


class Shape(EDA):
    def __init__(self, skew, kurt):
        super().__init__()
        self.skew, self.kurt = skew, kurt

    def _safe_skew(self, x):
        return self.skew

    def _safe_kurtosis(self, x):
        return self.kurt


@pytest.mark.parametrize(
    "skew, kurt, expected",
    [
        (None, None, 1.0), (0.0, 0.0, 1.0), (2.0, 5.0, 0.75), (-2.0, -5.0, 0.75), (NAN, 0.0, 0.4), (0.0, NAN, 0.4),
        (20.0, None, 0.4), (12.0, 0.0, 0.4), (None, 10.0, 0.7), (np.float64(1.0), None, 0.95),
    ],
)
def test_target_quality(skew, kurt, expected):
    sb = run(noise(40, 3, "x", "y"), Shape(skew, kurt), target="y")["score_breakdown_by_target"]["y"]
    assert type(sb["target_quality"]) is float
    assert sb["target_quality"] == pytest.approx(expected, abs=1e-15)


def test_target_quality_of_real_values():
    df = pd.DataFrame({"x": [1.0, 2.0, 3.0, 4.0], "y": [0.0, 0.0, NAN, 5.0]})
    # skew 1/sqrt(2), excess kurtosis -1.5
    expected = 1.0 - (0.05 / math.sqrt(2) + 0.03 * 1.5)
    assert scores(df, target="y")["target_quality"] == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize(
    "target, expected",
    [("t", 0.6), ("n", 0.6), ("b", 1.0), (None, 0.7), ("absent", 0.7)],
    ids=["text", "numeric-text", "bool-is-numeric", "no-target", "absent-target"],
)
def test_target_quality_by_target_kind(target, expected):
    df = pd.DataFrame({"x": np.arange(6.0), "t": list("abcdef"), "n": ["1", "2", "3", "4", "5", "6"],
                       "b": [True, False] * 3})
    assert scores(df, Shape(None, None), target=target)["target_quality"] == expected


def test_target_quality_measures_the_targets_value_array():
    seen = []

    class Recording(Shape):
        def _safe_skew(self, x):
            seen.append((type(x), x.dtype, list(x)))
            return 2.0

    df = pd.DataFrame({"x": np.arange(3.0), "y": pd.array([4, None, 1], dtype="Int64").astype(float)})
    rep = run(df, Recording(None, None), target="y")
    # target statistics first, then the target quality
    kind, dtype, values = seen[-1]
    assert kind is np.ndarray and dtype == np.dtype(float)
    assert values[0] == 4.0 and math.isnan(values[1]) and values[2] == 1.0
    assert rep["score_breakdown"]["target_quality"] == 0.9


# ---- time-series quality ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "pvalue, expected",
    [(0.1, 1.0), (0.1000001, 0.9), (0.05, 1.0), (1.0, 0.9), (None, 1.0)],
)
def test_ts_quality_adf_deduction(monkeypatch, pvalue, expected):
    monkeypatch.setattr(corvane, "_adfuller", None if pvalue is None else AdfStub(pvalue))
    sb = run(daily(30, y=np.arange(30.0) % 7), target="y")["score_breakdown_by_target"]["y"]
    assert sb["ts_quality"] == expected


def uneven(**columns):
    idx = pd.to_datetime(["2022-01-01", "2022-01-02", "2022-01-04", "2022-01-05", "2022-01-07"])
    return pd.DataFrame(columns or {"v": np.arange(5.0)}, index=idx)


# irregular share 0.5 and not enough history: 1 - 0.4 * 0.5 - 0.2
UNEVEN_BASE = 1.0 - 0.4 * 0.5 - 0.3 * 0.0 - 0.2


@pytest.mark.parametrize(
    "df, options, by_target, overall",
    [
        (pd.DataFrame({"y": np.arange(30.0)}), {"target": "y"}, 1.0, 1.0),
        (pd.DataFrame({"y": np.arange(30.0)}), {}, None, 0.8),
        (uneven(), {}, None, UNEVEN_BASE),
        (uneven(y=np.arange(5.0)), {"target": "y"}, UNEVEN_BASE, UNEVEN_BASE),   # fewer than 20 values: no test
        (pd.DataFrame({"y": pd.Series([], dtype=float)}, index=pd.DatetimeIndex([])), {"target": "y"}, 1.0, 1.0),
        (pd.DataFrame({"y": pd.Series([], dtype=float)}, index=pd.DatetimeIndex([])), {}, None, 1.0),
        (daily(1, y=[1.0]), {"target": "y", "freq": "D"}, 0.8, 0.8),
        (pd.DataFrame({"y": np.arange(48.0)}, index=pd.date_range("2022-01-01", periods=48, freq="h")),
         {"freq": "D"}, None, 1.0),
        (daily(30).drop(index=daily(30).index[[10, 20]]), {"freq": "D"}, None, 1.0 - 0.3 * (1.0 - 28 / 30)),
    ],
    ids=["no-index-target", "no-index-no-target", "uneven", "uneven-short-target", "empty-index-target",
         "empty-index", "single-stamp", "negative-missing-share", "missing-stamps"],
)
def test_ts_quality(df, options, by_target, overall):
    rep = run(df, **options)
    assert rep["score_breakdown"]["ts_quality"] == pytest.approx(overall, abs=1e-15)
    if by_target is not None:
        assert rep["score_breakdown_by_target"]["y"]["ts_quality"] == pytest.approx(by_target, abs=1e-15)


def test_ts_quality_adf_deduction_on_a_lower_base(monkeypatch):
    monkeypatch.setattr(corvane, "_adfuller", AdfStub(0.5))
    idx = pd.date_range("2022-01-01", periods=30, freq="D").delete([10, 20])
    df = pd.DataFrame({"y": np.arange(28.0)}, index=idx)
    sb = run(df, target="y", freq="D")["score_breakdown"]
    assert sb["ts_quality"] == pytest.approx(1.0 - 0.3 * (1.0 - 28 / 30) - 0.1, abs=1e-15)


# ---- breakdowns and suitability scores ---------------------------------------------------------------


def test_one_target_overall_equals_the_targets_breakdown():
    rep = run(noise(40, 5, "a", "b", "y"), target="y")
    assert rep["score_breakdown"] == rep["score_breakdown_by_target"]["y"]
    assert rep["suitability_score"] == rep["suitability_score_by_target"]["y"]
    assert type(rep["suitability_score"]) is float


def test_two_targets_overall_takes_the_means():
    df = noise(40, 6, "a", "b")
    df["t"] = list("pq") * 20
    rep = run(df, FixedLeakageHints([(0.2, []), (0.9, [])]), target=["a", "t"])
    by_target = rep["score_breakdown_by_target"]
    assert list(by_target) == ["a", "t"] and list(by_target["a"]) == COMPONENTS
    assert by_target["t"]["target_quality"] == 0.6
    assert (by_target["a"]["leakage_risk"], by_target["t"]["leakage_risk"]) == (0.2, 0.9)
    sb = rep["score_breakdown"]
    for key in ("target_quality", "ts_quality", "leakage_risk"):
        assert sb[key] == float(np.mean([by_target["a"][key], by_target["t"][key]]))
    for key in set(COMPONENTS) - {"target_quality", "ts_quality", "leakage_risk"}:
        assert sb[key] == by_target["a"][key] == by_target["t"][key]
    low, high = sorted(rep["suitability_score_by_target"].values())
    assert low < rep["suitability_score"] < high


def test_repeated_target_counts_in_the_means_once_per_mention():
    df = noise(40, 7, "a", "b", "x")
    rep = run(df, FixedLeakageHints([(0.2, []), (0.8, []), (0.5, [])]), target=["a", "b", "a"])
    by_target = rep["score_breakdown_by_target"]
    assert list(by_target) == ["a", "b"]
    assert by_target["a"]["leakage_risk"] == 0.5  # the second result for a replaced the first
    # the means read the stored entries once per listed target: a, b, a
    assert rep["score_breakdown"]["leakage_risk"] == float(np.mean([0.5, 0.8, 0.5]))


def test_targets_given_as_a_set_follow_its_order():
    targets = {"a", "b", "c", "d"}
    rep = run(noise(40, 8, "a", "b", "c", "d", "x"), target=targets)
    assert list(rep["score_breakdown_by_target"]) == list(targets)
    assert list(rep["suitability_score_by_target"]) == list(targets)


def test_no_target_breakdown():
    rep = run(noise(40, 9, "a", "b"), target=["nope"])
    sb = rep["score_breakdown"]
    assert (sb["target_quality"], sb["ts_quality"], sb["leakage_risk"]) == (0.7, 0.8, 1.0)
    assert "suitability_score_by_target" not in rep and "score_breakdown_by_target" not in rep


class Tuned(EDA):
    """Outlier share 0.625 (outliers 0.25) and a target skewness chosen per target."""

    def __init__(self, skews):
        super().__init__()
        self.skews = skews

    def _iqr_outlier_share(self, arr):
        return 0.625

    def _safe_skew(self, x):
        return self.skews.get(float(x[0]), 0.0)

    def _safe_kurtosis(self, x):
        return None


def tuned_frame(*targets):
    # 40 rows over 5 features: 8 rows per feature (0.3); no missing cell, no categorical,
    # no strong pair, similar ranges, no time index
    df = noise(40, 11, "a", "b", "c", "d", "e", *targets)
    for i, t in enumerate(targets):
        df.loc[0, t] = 0.5 + i  # marks the target's values for Tuned._safe_skew
    return df


@pytest.mark.parametrize("skew, exact, score", [(5.0, 72.25, 72.2), (4.75, 72.35, 72.3)])
def test_score_is_rounded_once_to_one_decimal(skew, exact, score):
    rep = run(tuned_frame("y"), Tuned({0.5: skew}), target="y")
    sb = rep["score_breakdown"]
    assert sb == {
        "size_adequacy": 0.2, "feature_to_row_ratio": 0.3, "missingness": 1.0, "categorical_cardinality": 1.0,
        "target_quality": 1.0 - 0.05 * skew, "multicollinearity": 1.0, "scale_heterogeneity": 1.0,
        "outliers": 1.0 - 1.2 * 0.625, "ts_quality": 1.0, "leakage_risk": 1.0, "redundancy": 1.0,
        "split_viability": 0.4, "meta_completeness": 1.0,
    }
    assert hundredfold(sb) == exact  # exactly 72.25; the double nearest 72.35 lies below it
    assert rep["suitability_score"] == score and type(rep["suitability_score"]) is float
    assert rep["suitability_score_by_target"] == {"y": score}


def test_overall_score_is_not_the_mean_of_the_rounded_scores():
    rep = run(tuned_frame("y1", "y2"), Tuned({0.5: 5.0, 1.5: 4.75}), target=["y1", "y2"])
    assert rep["suitability_score_by_target"] == {"y1": 72.2, "y2": 72.3}
    assert hundredfold(rep["score_breakdown"]) == pytest.approx(72.3, abs=1e-9)
    assert rep["suitability_score"] == 72.3


def test_scores_stay_in_range_on_a_mixed_frame():
    df = noise(50, 12, "a", "b", "y")
    df["c"] = list("abcde") * 10
    df.loc[3, "a"] = np.nan
    rep = run(df, target=["y", "a"])
    for breakdown in [rep["score_breakdown"], *rep["score_breakdown_by_target"].values()]:
        assert all(0.0 <= v <= 1.0 for v in breakdown.values())
    for score, breakdown in zip(rep["suitability_score_by_target"].values(), rep["score_breakdown_by_target"].values()):
        assert score == round(hundredfold(breakdown), 1)
    assert rep["suitability_score"] == round(hundredfold(rep["score_breakdown"]), 1)


class Half(EDA):
    def _pct(self, x):
        return 0.5


def calm_three():
    return pd.DataFrame({"a": np.linspace(0.0, 1.0, 40), "b": np.linspace(1.0, 0.0, 40) ** 2,
                         "y": np.linspace(0.0, 2.0, 40) ** 3})


@pytest.mark.parametrize(
    "df, options, expected",
    [
        (calm_three(), {"target": "y"},
         dict(size_adequacy=0.2, feature_to_row_ratio=0.8, missingness=0.5, categorical_cardinality=0.5,
              target_quality=0.5, multicollinearity=0.5, scale_heterogeneity=1.0, outliers=1.0, ts_quality=0.5,
              leakage_risk=0.5, redundancy=0.5, split_viability=0.4, meta_completeness=0.5)),
        (calm_three(), {},
         dict(size_adequacy=0.2, feature_to_row_ratio=0.6, missingness=0.5, categorical_cardinality=0.5,
              target_quality=0.7, multicollinearity=0.5, scale_heterogeneity=1.0, outliers=1.0, ts_quality=0.8,
              leakage_risk=1.0, redundancy=0.5, split_viability=0.4, meta_completeness=0.5)),
        (calm_three().set_index(pd.date_range("2022-01-01", periods=40, freq="D")), {},
         dict(size_adequacy=0.2, feature_to_row_ratio=0.6, missingness=0.5, categorical_cardinality=0.5,
              target_quality=0.7, multicollinearity=0.5, scale_heterogeneity=1.0, outliers=1.0, ts_quality=0.5,
              leakage_risk=1.0, redundancy=0.5, split_viability=1.0, meta_completeness=0.5)),
    ],
    ids=["target", "no-target", "time-index"],
)
def test_clamp_is_looked_up_on_the_object(df, options, expected):
    assert scores(df, Half(), **options) == expected


def test_breakdowns_are_built_through_the_module_name_by_keyword(monkeypatch):
    made = []

    @dataclasses.dataclass
    class Recording(EdaScoreBreakdown):
        def __init__(self, *args, **kwargs):
            made.append((args, list(kwargs)))
            super().__init__(*args, **kwargs)

    monkeypatch.setattr(corvane, "EdaScoreBreakdown", Recording)
    report = EDA().eda_report_and_score(noise(40, 13, "a", "b", "c"), target=["a", "b"])
    assert made == [((), COMPONENTS)] * 3  # a, b, then the overall record
    assert type(report.score_breakdown) is Recording
    assert type(report.score_breakdown_by_target["a"]) is dict


# ---- whole breakdowns worked out by hand ---------------------------------------------------------


@pytest.mark.parametrize(
    "df, breakdown, score",
    [
        # 3 + 1 + 10 + 7.2 + 5.6 + 8 + 5 + 4 + 8 + 6 + 5 + 2 + 3.5
        (pd.DataFrame({"x": [1.0, 2.0, 3.0, 4.0, 5.0, 100.0], "c": list("aabbcc")}),
         [0.2, 0.1, 1.0, 0.9, 0.7, 1.0, 1.0, 0.8, 0.8, 1.0, 1.0, 0.4, 0.7], 68.3),
        # 3 + 1 + 10 + 8 + 5.6 + 8 + 4 + 5 + 8 + 6 + 5 + 2 + 3.5
        (pd.DataFrame(), [0.2, 0.1, 1.0, 1.0, 0.7, 1.0, 0.8, 1.0, 0.8, 1.0, 1.0, 0.4, 0.7], 69.1),
        # as the empty frame, with 5 rows per (at least one) feature and a NaN missing share
        (pd.DataFrame(index=range(5)), [0.2, 0.3, 0.0, 1.0, 0.7, 1.0, 0.8, 1.0, 0.8, 1.0, 1.0, 0.4, 0.7], 61.1),
    ],
    ids=["small-mixed", "empty", "rows-no-columns"],
)
def test_whole_breakdown_and_score(df, breakdown, score):
    rep = run(df)
    assert rep["score_breakdown"] == dict(zip(COMPONENTS, breakdown))
    assert rep["suitability_score"] == score


def test_rebound_statistics_names_count_as_no_shape(monkeypatch):
    monkeypatch.setattr(corvane, "scipy_skew", None)
    monkeypatch.setattr(corvane, "scipy_kurtosis", None)
    monkeypatch.setattr(corvane, "_adfuller", None)
    df = pd.DataFrame({"x": np.arange(30.0) % 7, "y": np.arange(30.0) ** 3},
                      index=pd.date_range("2022-01-01", periods=30, freq="D"))
    rep = run(df, target="y")
    assert rep["score_breakdown"]["target_quality"] == 1.0
    assert rep["target"]["skew"] is None and rep["target"]["kurtosis"] is None
    assert rep["distributions"]["numeric_summary"]["x"]["skew"] is None
    assert rep["time_series"]["per_target"]["y"]["adfuller_pvalue"] is None
    assert rep["score_breakdown"]["ts_quality"] == 1.0
