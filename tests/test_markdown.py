"""EdaReport.to_markdown on hand-built reports."""
import copy
import inspect

import numpy as np
import pytest

import corvane

COMPONENTS = [
    "size_adequacy", "feature_to_row_ratio", "missingness", "categorical_cardinality",
    "target_quality", "multicollinearity", "scale_heterogeneity", "outliers", "ts_quality",
    "leakage_risk", "redundancy", "split_viability", "meta_completeness",
]


def breakdown(values=None):
    return corvane.EdaScoreBreakdown(*(values or [0.5] * 13))


def report(**fields):
    base = dict(schema={}, missingness={}, distributions={}, relationships={}, time_series={},
                target={}, score_breakdown=breakdown(), suitability_score=50.0, recommendations=[])
    base.update(fields)
    return corvane.EdaReport(**base)


def block(md, first):
    """The lines from the one that starts with `first` up to the next empty line."""
    lines = md.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith(first))
    end = lines.index("", start) if "" in lines[start:] else len(lines)
    return lines[start:end]


def line_after(md, first):
    return block(md, first)[0]


# ---- whole documents --------------------------------------------------------

PLAIN_REPORT = dict(
    schema={"n_rows": 1000, "n_cols": 5, "feature_to_row_ratio": 0.005, "numeric_cols": ["a", "b"],
            "categorical_cols": ["c"], "datetime_cols": [], "bool_cols": ["d"], "constant_cols": ["k"],
            "duplicate_cols_examples": [("a", "e")], "targets": []},
    missingness={"total_missing_share": 0.02, "rows_with_any_missing_share": 0.1,
                 "by_column_missing_share": {"a": 0.0, "b": 0.05, "c": 0.05}},
    distributions={"numeric_summary": {"a": {"mean": 1.0}}, "outlier_share_overall": 0.0123,
                   "scale_spread_ratio": 12.5},
    relationships={"corr_method": "spearman", "strong_corr_proportion_thr_0.95": 0.0,
                   "rare_category_share_by_col": {"c": 0.01}},
    time_series={}, target={},
    score_breakdown=breakdown([1.0, 0.8333, 1, 0.5, 0.0, 0.995, 0.125, 0.7, 0.0, 1.0, 0.66, 0.25, 0.4]),
    suitability_score=73.4,
    recommendations=["Drop constant column k.", "Scale *features*_now."],
)

PLAIN_DOCUMENT = """\
# EDA & DNN Suitability: **73.4/100**

## Schema
- Rows: **1000**, Cols: **5**, Feature:Row ratio: **0.005**
- Numeric: 2, Categorical: 1, Datetime: 0, Bool: 1
- Constant cols: ['k']
- Duplicate column examples: [('a', 'e')]

## Missingness
- Total missing: **2.0%**
- Rows with any missing: **10.0%**
- Top missing by column:
  - b: 5.0%
  - c: 5.0%
  - a: 0.0%

## Distributions & Outliers
- Outlier share (IQR rule, numeric): **1.2%**
- Scale spread ratio (max range / min range): **12.5**

## Relationships
- Correlation method: **spearman**
- Proportion of strong correlations (|r|\u22650.95): **0.0%**
- Relationships to target: (not available or no applicable features)



## Score Breakdown (0\u20131 weight components)
- Size Adequacy: **1.00**
- Feature To Row Ratio: **0.83**
- Missingness: **1.00**
- Categorical Cardinality: **0.50**
- Target Quality: **0.00**
- Multicollinearity: **0.99**
- Scale Heterogeneity: **0.12**
- Outliers: **0.70**
- Ts Quality: **0.00**
- Leakage Risk: **1.00**
- Redundancy: **0.66**
- Split Viability: **0.25**
- Meta Completeness: **0.40**

## Recommendations
- Drop constant column k.
- Scale *features*_now."""

ONE_TARGET_REPORT = dict(
    schema={"n_rows": 200, "n_cols": 5, "feature_to_row_ratio": 0.015, "numeric_cols": ["a", "b", "c", "y"],
            "categorical_cols": ["g"], "datetime_cols": [], "bool_cols": [], "constant_cols": [],
            "duplicate_cols_examples": [], "targets": ["y"]},
    missingness={"total_missing_share": 0.0, "rows_with_any_missing_share": 0.0, "by_column_missing_share": {}},
    distributions={"outlier_share_overall": 0.0, "scale_spread_ratio": None},
    relationships={"corr_method": "pearson", "strong_corr_proportion_thr_0.95": 0.1,
                   "mutual_information_top_by_target": {"y": {"a": 0.31, "b": 0.5, "c": 0.31}},
                   "cat_corr_ratio_top_by_target": {"y": {"g": 0.25}}},
    time_series={},
    target={"task": "regression", "name": "y", "skew": 0.123456789, "kurtosis": -1.5, "zero_share": 0.0},
    score_breakdown=breakdown([1.0] * 13),
    suitability_score=68.2,
    recommendations=None,
    suitability_score_by_target={"y": 68.2},
    score_breakdown_by_target={"y": {"size_adequacy": 1.0, "ts_quality": 0.5}},
)

ONE_TARGET_DOCUMENT = """\
# EDA & DNN Suitability: **68.2/100**

### Per-Target Suitability
- y: **68.2/100**

## Schema
- Rows: **200**, Cols: **5**, Feature:Row ratio: **0.015**
- Numeric: 4, Categorical: 1, Datetime: 0, Bool: 0
- Constant cols: []
- Duplicate column examples: []

## Missingness
- Total missing: **0.0%**
- Rows with any missing: **0.0%**
- Top missing by column:

## Distributions & Outliers
- Outlier share (IQR rule, numeric): **0.0%**
- Scale spread ratio (max range / min range): **NA**

## Relationships
- Correlation method: **pearson**
- Proportion of strong correlations (|r|\u22650.95): **10.0%**
- Top numeric feature relevance by target (MI/Spearman fallback):
  - **y**:
    - b: 0.5000
    - a: 0.3100
    - c: 0.3100
- Top categorical feature correlation ratio (\u03b7\u00b2) by target:
  - **y**:
    - g: 0.2500


## Target (regression)
- Name: **y**; Skew: **0.123456789**, Kurtosis: **-1.5**, Zero share: **0.0%**

## Score Breakdown (0\u20131 weight components)
- Size Adequacy: **1.00**
- Feature To Row Ratio: **1.00**
- Missingness: **1.00**
- Categorical Cardinality: **1.00**
- Target Quality: **1.00**
- Multicollinearity: **1.00**
- Scale Heterogeneity: **1.00**
- Outliers: **1.00**
- Ts Quality: **1.00**
- Leakage Risk: **1.00**
- Redundancy: **1.00**
- Split Viability: **1.00**
- Meta Completeness: **1.00**

### Per-Target Score Breakdown (0\u20131)
- **y**:
  - Size Adequacy: **1.00**
  - Ts Quality: **0.50**

## Recommendations
- Looks good. Standardize numeric features and proceed with DNN."""


@pytest.mark.parametrize("fields, expected", [
    (PLAIN_REPORT, PLAIN_DOCUMENT),
    (ONE_TARGET_REPORT, ONE_TARGET_DOCUMENT),
], ids=["no-targets-no-time-series", "one-target"])
def test_whole_document(fields, expected):
    r = corvane.EdaReport(**copy.deepcopy(fields))
    text = r.to_markdown()
    assert type(text) is str
    assert text == expected
    assert text.encode("utf-8") == expected.encode("utf-8")
    assert r.to_markdown() == text


def test_several_targets_with_time_series():
    r = report(
        time_series={"freq_inferred": "D", "irregular_share": 0.0, "missing_ts_share": 0.25,
                     "unique_periods": 365, "enough_history": True,
                     "per_target": {"y1": {"adfuller_pvalue": 0.0123456, "autocorr_at_lags": {"1": 0.9},
                                           "seasonality_strength_abs": 0.3},
                                    "y2": {"adfuller_pvalue": None}}},
        target={"task": "regression",
                "per_target": {"y1": {"skew": 0.5, "kurtosis": float("nan"), "zero_share": 0.1},
                               "y2": {"skew": None, "kurtosis": 2, "zero_share": np.float64("nan")}}},
    )
    lines = r.to_markdown().split("\n")
    start = lines.index("## Time Series (diagnostics only; no data modification)")
    assert lines[start - 1] == ""
    assert lines[start:start + 13] == [
        "## Time Series (diagnostics only; no data modification)",
        "- Inferred freq: **D**, Irregular share: **0.0%**, Missing timeline share: **25.0%**",
        "- Enough history: **True**, Unique periods: **365**",
        "- Per-target ADF p-values (stationarity):",
        "  - y1: 0.0123456",
        "  - y2: NA",
        "",
        "## Target (regression) \u2014 per target",
        "- **y1**: Skew **0.5**, Kurtosis **NA**, Zero share **10.0%**",
        "- **y2**: Skew **NA**, Kurtosis **2**, Zero share **NA**",
        "",
        "## Score Breakdown (0\u20131 weight components)",
        "- Size Adequacy: **0.50**",
    ]


def skeleton(md):
    """Headings and empty lines, in order: where the document puts its gaps."""
    return [line for line in md.split("\n") if line == "" or line.startswith("#")]


@pytest.mark.parametrize("time_series, target, middle", [
    ({}, {}, ["", "", ""]),
    (None, None, ["", "", ""]),
    ({}, {"name": "y"}, ["", "", "## Target (regression)", ""]),
    ({"freq_inferred": "D"}, {}, ["", "## Time Series (diagnostics only; no data modification)", "", ""]),
    ({"freq_inferred": "D"}, {"per_target": {}},
     ["", "## Time Series (diagnostics only; no data modification)", "", "## Target (regression) \u2014 per target", ""]),
])
def test_empty_lines_around_optional_sections(time_series, target, middle):
    md = report(time_series=time_series, target=target).to_markdown()
    assert skeleton(md) == [
        "# EDA & DNN Suitability: **50.0/100**", "", "## Schema", "", "## Missingness", "",
        "## Distributions & Outliers", "", "## Relationships", *middle,
        "## Score Breakdown (0\u20131 weight components)", "", "## Recommendations",
    ]
    assert not md.endswith("\n")


# ---- formatters ---------------------------------------------------------------

@pytest.mark.parametrize("share, text", [
    (0.1234, "12.3%"),
    (1, "100.0%"),
    (True, "100.0%"),
    (1.5, "150.0%"),
    (-0.05, "-5.0%"),
    (float("nan"), "NA"),
    (np.float64("nan"), "NA"),
    (np.float32("nan"), "nan%"),
    (np.float32(0.5), "50.0%"),
    (None, "NA"),
    ("0.25", "25.0%"),
])
def test_pct(share, text):
    md = report(missingness={"total_missing_share": share}).to_markdown()
    assert line_after(md, "- Total missing") == f"- Total missing: **{text}**"


def test_pct_of_absent_key_is_na():
    assert line_after(report().to_markdown(), "- Total missing") == "- Total missing: **NA**"


class FormatRaises:
    def __init__(self, exc):
        self.exc = exc

    def __format__(self, format_spec):
        raise self.exc


@pytest.mark.parametrize("value, text", [
    (12.5, "12.5"),
    (1e-05, "1e-05"),
    (0.1 + 0.2, "0.30000000000000004"),
    (np.float64(2.25), "2.25"),
    (7, "7"),
    (True, "True"),
    ("3x", "3x"),
    (None, "NA"),
    (float("nan"), "NA"),
    (np.float64("nan"), "NA"),
    (np.float32("nan"), "nan"),
    (FormatRaises(ValueError("no")), "NA"),
    (FormatRaises(LookupError("no")), "NA"),
])
def test_fmt(value, text):
    md = report(distributions={"scale_spread_ratio": value}).to_markdown()
    assert line_after(md, "- Scale spread") == f"- Scale spread ratio (max range / min range): **{text}**"


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit])
def test_fmt_lets_non_exception_family_through(exc):
    r = report(distributions={"scale_spread_ratio": FormatRaises(exc())})
    with pytest.raises(exc):
        r.to_markdown()


def test_formatters_read_np_at_the_moment_of_use(monkeypatch):
    class AlwaysNan:
        @staticmethod
        def isnan(x):
            return True

    monkeypatch.setattr(corvane, "np", AlwaysNan)
    md = report(missingness={"total_missing_share": 0.5, "rows_with_any_missing_share": 1},
                distributions={"scale_spread_ratio": 2.5}).to_markdown()
    assert line_after(md, "- Total missing") == "- Total missing: **NA**"
    # an int skips the NaN test altogether
    assert line_after(md, "- Rows with any") == "- Rows with any missing: **100.0%**"
    assert line_after(md, "- Scale spread") == "- Scale spread ratio (max range / min range): **NA**"


@pytest.mark.parametrize("schema, text", [
    ({"feature_to_row_ratio": 0.0123}, "0.012"),
    ({"feature_to_row_ratio": np.float64(0.5)}, "0.500"),
    ({"feature_to_row_ratio": 2}, "2.000"),
    ({"feature_to_row_ratio": True}, "1.000"),
    ({"feature_to_row_ratio": None}, "NA"),
    ({}, "NA"),
    ({"feature_to_row_ratio": np.int64(3)}, "NA"),
    ({"feature_to_row_ratio": "0.5"}, "NA"),
])
def test_feature_to_row_ratio(schema, text):
    md = report(schema=schema).to_markdown()
    assert line_after(md, "- Rows") == f"- Rows: **NA**, Cols: **NA**, Feature:Row ratio: **{text}**"


@pytest.mark.parametrize("score, text", [(73.4, "73.4"), (80, "80"), (np.float64(61.5), "61.5"), (None, "None")])
def test_title_prints_score_as_stored(score, text):
    md = report(suitability_score=score, suitability_score_by_target={"y": score, 3: score}).to_markdown()
    assert md.split("\n")[:6] == [
        f"# EDA & DNN Suitability: **{text}/100**", "", "### Per-Target Suitability",
        f"- y: **{text}/100**", f"- 3: **{text}/100**", "",
    ]


@pytest.mark.parametrize("by_target", [None, {}])
def test_per_target_blocks_left_out(by_target):
    md = report(suitability_score_by_target=by_target, score_breakdown_by_target=by_target).to_markdown()
    assert "###" not in md


@pytest.mark.parametrize("value, text", [(0.8333, "0.83"), (1, "1.00"), (True, "1.00"), ("0.5", "0.50"),
                                         (np.float32(0.25), "0.25"), (0.125, "0.12"), (-0.004, "-0.00")])
def test_breakdown_values_two_decimals(value, text):
    md = report(score_breakdown=breakdown([value] + [0.0] * 12),
                score_breakdown_by_target={"y": {"size_adequacy": value}}).to_markdown()
    assert f"- Size Adequacy: **{text}**" in md.split("\n")
    assert block(md, "### Per-Target Score Breakdown")[1:] == ["- **y**:", f"  - Size Adequacy: **{text}**"]


class TitledSeven(str):
    """A key whose title() gives an int, as a str subclass may."""

    def replace(self, old, new, count=-1):
        return TitledSeven(str.replace(self, old, new, count))

    def title(self):
        return 7


class Shouting(str):
    def replace(self, old, new, count=-1):
        return Shouting(str.replace(self, old, new, count))

    def title(self):
        return Shouting(self.upper())


@pytest.mark.parametrize("key, label", [
    ("ts_quality", "Ts Quality"),
    ("feature_to_row_ratio", "Feature To Row Ratio"),
    ("abc_DEF", "Abc Def"),
    ("r2_score", "R2 Score"),
    ("o'neil", "O'Neil"),
    (TitledSeven("odd_key"), "7"),
    (Shouting("quiet_key"), "QUIET KEY"),
])
def test_per_target_component_labels(key, label):
    md = report(score_breakdown_by_target={"t": {key: 1}}).to_markdown()
    assert block(md, "### Per-Target Score Breakdown (0\u20131)") == [
        "### Per-Target Score Breakdown (0\u20131)", "- **t**:", f"  - {label}: **1.00**"]


# ---- schema lists -------------------------------------------------------------

def test_schema_lists():
    md = report(schema={"numeric_cols": ("a", "b", "c"), "categorical_cols": {"x": 1}, "bool_cols": "ab",
                        "constant_cols": [f"k{i}" for i in range(12)],
                        "duplicate_cols_examples": [(f"a{i}", f"b{i}") for i in range(12)]}).to_markdown()
    assert block(md, "## Schema")[2:] == [
        "- Numeric: 3, Categorical: 1, Datetime: 0, Bool: 2",
        "- Constant cols: " + repr([f"k{i}" for i in range(10)]),
        "- Duplicate column examples: " + repr([(f"a{i}", f"b{i}") for i in range(12)]),
    ]


# ---- sorting and cuts -----------------------------------------------------------

MISSING_SHARES = {"c00": 0.1, "c01": 0.5, "c02": 0.3, "c03": 0.5, "c04": 0.05, "c05": 0.2, "c06": 0.2,
                  "c07": 0.01, "c08": 0.4, "c09": 0.02, "c10": 0.3, "c11": 0.6}


@pytest.mark.parametrize("kwargs", [{}, {"max_mi": None, "max_cat": None}, {"max_mi": 0, "max_cat": 0}])
def test_top_missing_cut_to_ten_ties_in_stored_order(kwargs):
    shares = dict(MISSING_SHARES)
    r = report(missingness={"by_column_missing_share": shares})
    md = r.to_markdown(**kwargs)
    assert block(md, "- Top missing by column:")[1:] == [
        "  - c11: 60.0%", "  - c01: 50.0%", "  - c03: 50.0%", "  - c08: 40.0%", "  - c02: 30.0%",
        "  - c10: 30.0%", "  - c05: 20.0%", "  - c06: 20.0%", "  - c00: 10.0%", "  - c04: 5.0%",
    ]
    assert list(r.missingness["by_column_missing_share"].items()) == list(MISSING_SHARES.items())


@pytest.mark.parametrize("by_column", [None, {}, 0])
def test_top_missing_header_without_columns(by_column):
    md = report(missingness={"by_column_missing_share": by_column}).to_markdown()
    assert block(md, "- Top missing by column:") == ["- Top missing by column:"]


# twenty features, stored in ascending order of relevance
RELEVANCE = {f"f{i:02d}": i / 100 for i in range(20)}
DESCENDING = [f"f{i:02d}" for i in reversed(range(20))]
HEADERS = {"max_mi": "- Top numeric feature relevance by target (MI/Spearman fallback):",
           "max_cat": "- Top categorical feature correlation ratio (\u03b7\u00b2) by target:"}


def relevance_report():
    return report(relationships={"mutual_information_top_by_target": {"y": dict(RELEVANCE), "z": {}},
                                 "cat_corr_ratio_top_by_target": {"y": dict(RELEVANCE)}})


def features_under(md, header, target="y"):
    lines = md.split("\n")
    at = lines.index(f"  - **{target}**:", lines.index(header))
    out = []
    for line in lines[at + 1:]:
        if not line.startswith("    - "):
            break
        out.append(line[len("    - "):].split(":")[0])
    return out


@pytest.mark.parametrize("kind", ["max_mi", "max_cat"])
@pytest.mark.parametrize("limit, expected", [
    ("default", DESCENDING[:15]),
    (0, []),
    (None, DESCENDING),
    (-3, DESCENDING[:17]),
    (3, DESCENDING[:3]),
    (np.int64(2), DESCENDING[:2]),
    (100, DESCENDING),
])
def test_relevance_cut(kind, limit, expected):
    r = relevance_report()
    md = r.to_markdown() if limit == "default" else r.to_markdown(**{kind: limit})
    other = "max_cat" if kind == "max_mi" else "max_mi"
    assert features_under(md, HEADERS[kind]) == expected
    assert features_under(md, HEADERS[other]) == DESCENDING[:15]
    # targets keep their lines, an empty one included
    assert "  - **z**:" in md.split("\n")
    assert list(r.relationships["mutual_information_top_by_target"]["y"].items()) == list(RELEVANCE.items())


def test_relevance_entry_lines():
    md = report(relationships={"mutual_information_top_by_target": {"y": {"a": 1, "b": np.float64(0.123456)}},
                               "cat_corr_ratio_top_by_target": {}}).to_markdown()
    assert block(md, HEADERS["max_mi"]) == [HEADERS["max_mi"], "  - **y**:", "    - a: 1.0000", "    - b: 0.1235"]
    assert HEADERS["max_cat"] not in md
    assert "Relationships to target" not in md


@pytest.mark.parametrize("kind, key", [("max_mi", "mutual_information_top_by_target"),
                                       ("max_cat", "cat_corr_ratio_top_by_target")])
@pytest.mark.parametrize("bad", ["3", 1.5])
def test_bad_limit_raises_only_when_its_list_is_printed(kind, key, bad):
    with pytest.raises(TypeError):
        report(relationships={key: {"y": {}}}).to_markdown(**{kind: bad})
    report(relationships={}).to_markdown(**{kind: bad})


# ---- labels and sections --------------------------------------------------------

@pytest.mark.parametrize("label", ["a*b_c", "__x__", 7, "\ud800", "y\u00e9"])
def test_labels_pass_through_unescaped(label):
    md = report(missingness={"by_column_missing_share": {label: 0.5}},
                relationships={"mutual_information_top_by_target": {label: {label: 0.5}}}).to_markdown()
    lines = md.split("\n")
    assert f"  - {label}: 50.0%" in lines
    assert f"  - **{label}**:" in lines
    assert f"    - {label}: 0.5000" in lines


@pytest.mark.parametrize("target, expected", [
    ({"task": "regression", "name": "y", "skew": 1, "kurtosis": 2.5, "zero_share": 0.5},
     ["## Target (regression)", "- Name: **y**; Skew: **1**, Kurtosis: **2.5**, Zero share: **50.0%**"]),
    ({"task": "regression"},
     ["## Target (regression)", "- Name: **NA**; Skew: **NA**, Kurtosis: **NA**, Zero share: **NA**"]),
    ({"name": "ignored", "per_target": {"a": {}, "b": {"skew": -0.25, "zero_share": 1}}},
     ["## Target (regression) \u2014 per target",
      "- **a**: Skew **NA**, Kurtosis **NA**, Zero share **NA**",
      "- **b**: Skew **-0.25**, Kurtosis **NA**, Zero share **100.0%**"]),
    ({"per_target": {}}, ["## Target (regression) \u2014 per target"]),
])
def test_target_section(target, expected):
    assert block(report(target=target).to_markdown(), "## Target") == expected


@pytest.mark.parametrize("per_target", ["absent", None, {}])
def test_time_series_without_p_values(per_target):
    ts = {"freq_inferred": None, "irregular_share": np.float64("nan"), "missing_ts_share": 0.1,
          "unique_periods": 3}
    if per_target != "absent":
        ts["per_target"] = per_target
    assert block(report(time_series=ts).to_markdown(), "## Time Series") == [
        "## Time Series (diagnostics only; no data modification)",
        "- Inferred freq: **NA**, Irregular share: **NA**, Missing timeline share: **10.0%**",
        "- Enough history: **NA**, Unique periods: **3**",
    ]


@pytest.mark.parametrize("recommendations", [[], None])
def test_no_recommendations(recommendations):
    md = report(recommendations=recommendations).to_markdown()
    assert md.endswith("## Recommendations\n- Looks good. Standardize numeric features and proceed with DNN.")


def test_recommendations_in_order_without_final_line_feed():
    md = report(recommendations=("b *x*", "a_y", 3)).to_markdown()
    assert md.endswith("## Recommendations\n- b *x*\n- a_y\n- 3")


# ---- failures -------------------------------------------------------------------

class NoFloat:
    pass


@pytest.mark.parametrize("fields, exc", [
    ({"missingness": {"total_missing_share": "abc"}}, ValueError),
    ({"missingness": {"total_missing_share": NoFloat()}}, TypeError),
    ({"target": {"zero_share": "x"}}, ValueError),
    ({"score_breakdown": {c: 0.5 for c in COMPONENTS}}, TypeError),
    ({"schema": None}, AttributeError),
    ({"relationships": ["corr_method"]}, AttributeError),
    ({"time_series": {"per_target": {"y": 0.5}}}, AttributeError),
    ({"time_series": 5}, AttributeError),
    ({"target": 5}, TypeError),
    ({"target": ["name"]}, AttributeError),
    ({"schema": {"numeric_cols": 5}}, TypeError),
    ({"schema": {"constant_cols": 5}}, TypeError),
    ({"missingness": {"by_column_missing_share": {"a": 0.5, "b": "x"}}}, TypeError),
    ({"relationships": {"mutual_information_top_by_target": {"y": {"a": None}}}}, TypeError),
    ({"relationships": {"cat_corr_ratio_top_by_target": {"y": {"a": "0.5"}}}}, ValueError),
    ({"score_breakdown_by_target": {"y": {"size_adequacy": "high"}}}, ValueError),
    ({"score_breakdown_by_target": {"y": {3: 0.5}}}, AttributeError),
])
def test_failures_reach_the_caller_and_leave_the_report(fields, exc):
    r = report(**fields)
    before = repr(r)
    with pytest.raises(exc):
        r.to_markdown()
    assert repr(r) == before


def test_missing_field_raises_attribute_error():
    r = report()
    del r.recommendations
    with pytest.raises(AttributeError):
        r.to_markdown()


# ---- the method itself ------------------------------------------------------------

def test_signature():
    f = corvane.EdaReport.to_markdown
    assert str(inspect.signature(f)) == "(self, *, max_mi: int = 15, max_cat: int = 15) -> str"
    assert f.__kwdefaults__ == {"max_mi": 15, "max_cat": 15}
    assert f.__annotations__ == {"max_mi": int, "max_cat": int, "return": str}
    assert f.__qualname__ == "EdaReport.to_markdown"
    assert f.__doc__ is None


@pytest.mark.parametrize("call", [
    lambda r: r.to_markdown(15),
    lambda r: r.to_markdown(max_items=3),
    lambda r: corvane.EdaReport.to_markdown(),
])
def test_bad_calls_raise_type_error(call):
    with pytest.raises(TypeError):
        call(report())
