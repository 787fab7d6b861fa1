"""Recommendations: each rule at its threshold, its exact sentence, and the order of the rules."""
import numpy as np
import pandas as pd
import pytest

import corvane
from corvane import EDA
from helpers import AdfStub, FixedOutlierShare, daily

pytestmark = pytest.mark.filterwarnings("ignore")

NAN = float("nan")
GE = "\u2265"

RATIO = "High feature:row ratio; consider feature selection/regularization or collect more data."
MULTI = "High multicollinearity; drop/merge highly correlated features or use PCA."
OUTLIERS = "Notable outliers; winsorize, clip, or robust scaling."
SCALE = "Large scale differences; standardize/normalize numeric features."
TIMELINE = "Irregular timeline; consider regularizing/imputing timestamps (outside EDA)."
HISTORY = "Not enough history; extend time window before DNN."


def recs(df, eda=None, **options):
    got = (eda or EDA()).eda_report_and_score(df, **options).recommendations
    assert type(got) is list and all(type(r) is str for r in got)
    return got


def calm(n=40, *names):
    """Columns without missing cells, outliers, strong pairs or scale differences."""
    names = names or ("a", "b")
    base = np.linspace(0.0, 1.0, n)
    r = np.random.default_rng(1)
    return pd.DataFrame({name: r.permutation(base) for name in names})


def test_calm_frame_gets_no_advice():
    assert recs(calm()) == []
    assert recs(calm(40, "a", "b", "y"), target="y") == []


# ---- missing cells -----------------------------------------------------------------------


@pytest.mark.parametrize(
    "n_rows, n_missing, sentence",
    [
        (20, 1, None),                                   # 0.05 exactly
        (19, 1, "5.3%"),                                 # 0.0526...
        (10, 1, "10.0%"),
        (81, 10, "12.3%"),                               # 0.123456...
        (8, 8, "100.0%"),
    ],
)
def test_missing_share(n_rows, n_missing, sentence):
    values = np.linspace(0.0, 1.0, n_rows)
    values[:n_missing] = NAN
    got = [r for r in recs(pd.DataFrame({"a": values})) if r.startswith("Impute")]
    assert got == ([f"Impute or drop features/rows; total missing = {sentence}."] if sentence else [])


def test_missing_share_of_a_frame_without_columns_is_nan_and_gives_no_advice():
    assert not any(r.startswith("Impute") for r in recs(pd.DataFrame(index=range(5))))


# ---- ratio, multicollinearity, outliers, scale ----------------------------------------------


@pytest.mark.parametrize("n_features, advised", [(3, False), (4, True)])
def test_feature_row_ratio(n_features, advised):
    df = calm(10, *[f"f{i}" for i in range(n_features)])
    assert (RATIO in recs(df)) is advised


@pytest.mark.parametrize("n_strong_pairs, advised", [(1, False), (2, True)])
def test_strong_correlation_share(n_strong_pairs, advised):
    # five numeric columns: one strong pair is 2 of 20 cells (0.1), two are 0.2
    r = np.random.default_rng(3)
    base = {f"c{i}": r.permutation(np.linspace(0.0, 1.0, 40)) for i in range(5)}
    base["c1"] = base["c0"] * 2.0 + 0.1
    if n_strong_pairs == 2:
        base["c3"] = base["c2"] * 3.0 + 0.2
    rep = EDA().eda_report_and_score(pd.DataFrame(base))
    assert rep.relationships["strong_corr_proportion_thr_0.95"] == n_strong_pairs * 2 / 20
    assert (MULTI in rep.recommendations) is advised


@pytest.mark.parametrize("share, advised", [(0.05, False), (0.05000001, True), (NAN, False)])
def test_outlier_share(share, advised):
    assert (OUTLIERS in recs(calm(), FixedOutlierShare(share))) is advised


@pytest.mark.parametrize("largest, advised", [(100.0, False), (100.5, True)])
def test_scale_spread(largest, advised):
    df = pd.DataFrame({"a": [0.0, 1.0, 0.5, 0.25], "b": [0.0, largest, 1.0, 2.0]})
    assert (SCALE in recs(df)) is advised


def test_infinite_spread_is_advised_and_nan_spread_is_not():
    assert SCALE in recs(pd.DataFrame({"a": [1.0, 2.0, np.inf] * 3, "b": [1.0, 2.0, 3.0] * 3}))
    assert SCALE not in recs(pd.DataFrame({"a": [1.0, np.inf] * 4, "b": [-np.inf, 0.0] * 4}))


# ---- categorical columns -----------------------------------------------------------------------


def test_high_cardinality_names_the_first_three_pairs():
    df = pd.DataFrame({f"c{i}": [f"v{(j + i) % 1001}" for j in range(1001)] for i in range(4)})
    got = [r for r in recs(df) if r.startswith("High-cardinality")]
    assert got == [
        "High-cardinality categoricals [('c0', 1001), ('c1', 1001), ('c2', 1001)]; "
        "consider embeddings/target encoding."
    ]


@pytest.mark.parametrize(
    "shares, named",
    [
        ([0.2], None),
        ([0.3], ["c0"]),
        ([0.2, 0.3, 0.1], ["c1"]),
        ([0.3, 0.2, 0.3, 0.3, 0.3, 0.3, 0.3], ["c0", "c2", "c3", "c4", "c5"]),
    ],
    ids=["exactly-0.2", "0.3", "one-of-three", "first-five"],
)
def test_rare_categories(shares, named):
    # ten rows, threshold 2: a level seen once is rare
    def column(share):
        k = int(round(share * 10))
        return ["common"] * (10 - k) + [f"rare{j}" for j in range(k)]

    df = pd.DataFrame({f"c{i}": column(s) for i, s in enumerate(shares)})
    rep = EDA().eda_report_and_score(df)
    assert list(rep.relationships["rare_category_share_by_col"].values()) == shares
    got = [r for r in rep.recommendations if r.startswith("Many rare")]
    assert got == ([f"Many rare categories in {named}; consider grouping rare levels (outside EDA)."] if named else [])


# ---- time series ----------------------------------------------------------------------------------


def test_missing_timestamps_on_the_grid():
    df = daily(30).drop(index=daily(30).index[[10, 20]])
    assert TIMELINE in recs(df, freq="D")
    assert TIMELINE not in recs(df)  # no frequency: irregular steps give no advice
    hourly = pd.DataFrame({"v": np.linspace(0.0, 1.0, 48)}, index=pd.date_range("2022-01-01", periods=48, freq="h"))
    assert TIMELINE not in recs(hourly, freq="D")  # negative share


@pytest.mark.parametrize("n, advised", [(23, True), (24, False)])
def test_not_enough_history(n, advised):
    assert (HISTORY in recs(daily(n))) is advised


@pytest.mark.parametrize(
    "pvalues, named",
    [
        ([0.5], ["t0"]),
        ([0.1], None),
        ([0.1000001], ["t0"]),
        ([ValueError("adf")], None),
        ([0.05, 0.5, 0.1, 0.9], ["t1", "t3"]),
        ([0.5] * 6, ["t0", "t1", "t2", "t3", "t4"]),
    ],
    ids=["0.5", "exactly-0.1", "just-above", "no-pvalue", "two-of-four", "first-five"],
)
def test_non_stationary_targets(monkeypatch, pvalues, named):
    monkeypatch.setattr(corvane, "_adfuller", AdfStub({float(100 * i): p for i, p in enumerate(pvalues)}))
    columns = {f"t{i}": np.linspace(0.0, 1.0, 30) + 100 * i for i in range(len(pvalues))}
    got = [r for r in recs(daily(30, **columns), target=list(columns)) if r.startswith("Non-stationary")]
    assert got == ([f"Non-stationary targets (ADF p>0.1): {named}; consider differencing or trend/seasonality "
                    "covariates."] if named else [])


def test_time_series_rules_need_a_time_index(monkeypatch):
    monkeypatch.setattr(corvane, "_adfuller", AdfStub({0.0: 0.9}))
    df = pd.DataFrame({"y": np.linspace(0.0, 1.0, 10)})
    assert recs(df, target="y") == []
    empty = pd.DataFrame({"y": pd.Series([], dtype=float)}, index=pd.DatetimeIndex([]))
    assert not any(r in (TIMELINE, HISTORY) or r.startswith("Non-stationary") for r in recs(empty, target="y"))


# ---- constant and duplicate columns, leakage ----------------------------------------------------


def test_constant_columns_name_the_first_ten_without_full_stop():
    df = pd.DataFrame({f"k{i:02d}": [float(i)] * 5 for i in range(11)})
    got = [r for r in recs(df) if r.startswith("Drop constant")]
    assert got == ["Drop constant features: " + str([f"k{i:02d}" for i in range(10)])]
    assert got[0].endswith("'k09']")


def test_duplicate_columns_name_the_first_five_pairs():
    df = pd.DataFrame({f"d{i}": [1.0, 3.0, 2.0, 5.0] for i in range(7)})
    got = [r for r in recs(df) if r.startswith("Drop duplicate")]
    assert got == ["Drop duplicate columns (examples): [('d1', 'd0'), ('d2', 'd0'), ('d3', 'd0'), ('d4', 'd0'), "
                   "('d5', 'd0')]"]


def test_leakage_sentences():
    df = calm(40, "x", "y", "z")
    df["copy"] = df["y"]
    df["label"] = df["x"] * 0.0 + np.linspace(1.0, 2.0, 40)[::-1] ** 2
    got = [r for r in recs(df, target=["y", "z", "y"]) if r.startswith("Leakage")]
    assert got == [
        "Leakage hints for 'y': Column name 'label' looks target-like.; "
        f"Columns with |r|{GE}0.99 to target: ['copy']; Columns identical to target: ['copy']",
        "Leakage hints for 'z': Column name 'label' looks target-like.",
    ]


def test_leakage_sentence_shows_the_label_in_str_form():
    df = pd.DataFrame({7: [1.0, 2.0, 3.0, 4.0], "copy": [1.0, 2.0, 3.0, 4.0], "n": [0.0, 1.0, 0.0, 0.5]})
    got = [r for r in recs(df, target=[7]) if r.startswith("Leakage")]
    assert got == [f"Leakage hints for '7': Columns with |r|{GE}0.99 to target: ['copy']; "
                   "Columns identical to target: ['copy']"]


# ---- the order of the rules -------------------------------------------------------------------------


def test_rules_come_in_their_fixed_order(monkeypatch):
    monkeypatch.setattr(corvane, "_adfuller", AdfStub(0.5))
    days = pd.date_range("2022-01-01", periods=20, freq="D").delete([3, 7, 11, 13, 17])
    index = pd.DatetimeIndex(list(days) * 2)  # 15 distinct days of a 20-day grid, each twice
    r = np.random.default_rng(5)
    a = r.normal(size=30)
    a[:12] = NAN
    df = pd.DataFrame(
        {
            "a": a,
            "a2": a.copy(),
            **{f"f{i}": a * (i + 2) for i in range(4)},
            "big": r.normal(size=30) * 1000.0,
            "k": np.ones(30),
            "c": [f"s{i}" for i in range(30)],
            "label": r.normal(size=30),
            "y": r.normal(size=30),
        },
        index=index,
    )
    got = recs(df, FixedOutlierShare(0.1), target="y", freq="D")
    prefixes = ["Impute", "High feature:row", "High multicollinearity", "Notable outliers", "Large scale",
                "Many rare", "Irregular timeline", "Not enough history", "Non-stationary", "Drop constant",
                "Drop duplicate", "Leakage hints for 'y'"]
    assert len(got) == len(prefixes)
    assert [p for p, text in zip(prefixes, got) if text.startswith(p)] == prefixes
