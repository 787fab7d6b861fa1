"""Plain-Python versions of three of corvane's methods, written the way an
interpreter-level implementation would write them, so that bench.py can run
the native call path and the interpreter's own against the same data in the
same process."""
import numpy as np
from dataclasses import asdict


class PlainEDA:
    def _is_public(self, name):
        return not name.startswith("_")


def weighted_total(self):
    weights = {
        "size_adequacy": 15, "feature_to_row_ratio": 10, "missingness": 10, "categorical_cardinality": 8,
        "target_quality": 8, "multicollinearity": 8, "scale_heterogeneity": 5, "outliers": 5,
        "ts_quality": 10, "leakage_risk": 6, "redundancy": 5, "split_viability": 5, "meta_completeness": 5,
    }
    total = sum(getattr(self, name) * weight for name, weight in weights.items())
    return float(total) / 100.0


def to_markdown(self, *, max_mi=15, max_cat=15):
    def pct(x):
        if x is None or (isinstance(x, float) and np.isnan(x)):
            return "NA"
        return f"{float(x) * 100.0:.1f}%"

    def fmt(x):
        if x is None:
            return "NA"
        try:
            if isinstance(x, float) and np.isnan(x):
                return "NA"
            return f"{x}"
        except Exception:
            return "NA"

    def by_value(pair):
        return pair[1]

    lines = [f"# EDA & DNN Suitability: **{self.suitability_score}/100**"]
    if self.suitability_score_by_target:
        lines += ["", "### Per-Target Suitability"]
        for name, score in self.suitability_score_by_target.items():
            lines.append(f"- {name}: **{score}/100**")
    lines.append("")

    sch = self.schema
    ratio = sch.get("feature_to_row_ratio")
    ratio_text = f"{ratio:.3f}" if isinstance(ratio, (int, float)) else "NA"
    lines.append("## Schema")
    lines.append(f"- Rows: **{sch.get('n_rows', 'NA')}**, Cols: **{sch.get('n_cols', 'NA')}**, "
                 f"Feature:Row ratio: **{ratio_text}**")
    lines.append(f"- Numeric: {len(sch.get('numeric_cols', []))}, Categorical: {len(sch.get('categorical_cols', []))}, "
                 f"Datetime: {len(sch.get('datetime_cols', []))}, Bool: {len(sch.get('bool_cols', []))}")
    lines.append(f"- Constant cols: {sch.get('constant_cols', [])[:10]}")
    lines.append(f"- Duplicate column examples: {sch.get('duplicate_cols_examples', [])}")
    lines.append("")

    miss = self.missingness
    lines.append("## Missingness")
    lines.append(f"- Total missing: **{pct(miss.get('total_missing_share'))}**")
    lines.append(f"- Rows with any missing: **{pct(miss.get('rows_with_any_missing_share'))}**")
    lines.append("- Top missing by column:")
    for column, share in sorted((miss.get("by_column_missing_share", {}) or {}).items(), key=by_value,
                                reverse=True)[:10]:
        lines.append(f"  - {column}: {pct(share)}")
    lines.append("")

    dist = self.distributions
    lines.append("## Distributions & Outliers")
    lines.append(f"- Outlier share (IQR rule, numeric): **{pct(dist.get('outlier_share_overall'))}**")
    lines.append(f"- Scale spread ratio (max range / min range): **{fmt(dist.get('scale_spread_ratio'))}**")
    lines.append("")

    rel = self.relationships
    lines.append("## Relationships")
    lines.append(f"- Correlation method: **{rel.get('corr_method', 'NA')}**")
    lines.append(f"- Proportion of strong correlations (|r|\u22650.95): **{pct(rel.get('strong_corr_proportion_thr_0.95'))}**")

    def relevance_lists(by_target, limit):
        for target, scores in by_target.items():
            lines.append(f"  - **{target}**:")
            for feature, value in sorted(scores.items(), key=by_value, reverse=True)[:limit]:
                lines.append(f"    - {feature}: {value:.4f}")

    numeric = rel.get("mutual_information_top_by_target", {}) or {}
    if numeric:
        lines.append("- Top numeric feature relevance by target (MI/Spearman fallback):")
        relevance_lists(numeric, max_mi)
    categorical = rel.get("cat_corr_ratio_top_by_target", {}) or {}
    if categorical:
        lines.append("- Top categorical feature correlation ratio (\u03b7\u00b2) by target:")
        relevance_lists(categorical, max_cat)
    if not numeric and not categorical:
        lines.append("- Relationships to target: (not available or no applicable features)")
    lines.append("")

    ts = self.time_series or {}
    if ts:
        lines.append("## Time Series (diagnostics only; no data modification)")
        lines.append(f"- Inferred freq: **{fmt(ts.get('freq_inferred'))}**, Irregular share: "
                     f"**{pct(ts.get('irregular_share'))}**, Missing timeline share: **{pct(ts.get('missing_ts_share'))}**")
        lines.append(f"- Enough history: **{ts.get('enough_history', 'NA')}**, Unique periods: "
                     f"**{fmt(ts.get('unique_periods'))}**")
        if ts.get("per_target"):
            lines.append("- Per-target ADF p-values (stationarity):")
            for name, entry in ts["per_target"].items():
                lines.append(f"  - {name}: {fmt(entry.get('adfuller_pvalue'))}")
    lines.append("")

    tgt = self.target or {}
    if "per_target" in tgt:
        lines.append("## Target (regression) \u2014 per target")
        for name, stats in tgt["per_target"].items():
            lines.append(f"- **{name}**: Skew **{fmt(stats.get('skew'))}**, Kurtosis **{fmt(stats.get('kurtosis'))}**, "
                         f"Zero share **{pct(stats.get('zero_share'))}**")
    elif tgt:
        lines.append("## Target (regression)")
        lines.append(f"- Name: **{fmt(tgt.get('name'))}**; Skew: **{fmt(tgt.get('skew'))}**, Kurtosis: "
                     f"**{fmt(tgt.get('kurtosis'))}**, Zero share: **{pct(tgt.get('zero_share'))}**")
    lines.append("")

    lines.append("## Score Breakdown (0\u20131 weight components)")
    for name, value in asdict(self.score_breakdown).items():
        lines.append(f"- {name.replace('_', ' ').title()}: **{float(value):.2f}**")
    if self.score_breakdown_by_target:
        lines += ["", "### Per-Target Score Breakdown (0\u20131)"]
        for target, components in self.score_breakdown_by_target.items():
            lines.append(f"- **{target}**:")
            for name, value in components.items():
                lines.append(f"  - {name.replace('_', ' ').title()}: **{float(value):.2f}**")
    lines.append("")

    lines.append("## Recommendations")
    if self.recommendations:
        for advice in self.recommendations:
            lines.append(f"- {advice}")
    else:
        lines.append("- Looks good. Standardize numeric features and proceed with DNN.")
    return "\n".join(lines)
