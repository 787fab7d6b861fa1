"""Plain-Python model of the corvane analysis engine, for differential tests.

``reference_report(mod, df, **options)`` computes what
``mod.EDA().eda_report_and_score(df, **options).to_dict()`` has to return, and
``assert_same_report(got, want)`` compares two such dictionaries value by value
and type by type.

The model never calls the extension's own methods; it computes every value
itself.  It reaches pandas, numpy, scipy, statsmodels, scikit-learn, the
builtins ``min`` and ``max`` and the module's records only through the
module-level names of ``mod`` (``pd``, ``np``, ``scipy_skew``,
``scipy_kurtosis``, ``spearmenr``, ``_adfuller``, ``_mi_reg``, ``_bi``, ``re``,
``asdict``, ``EdaScoreBreakdown``, ``EdaReport``), looked up at every use and
in the order the interpreter evaluates the engine's steps, so a test that
rebinds one of them on the module (to None, to a stub, or to a tracer) changes
the model the same way it changes the engine.  The records serve only as
containers: weighted totals, the report dictionary and the Markdown document
(``ReferenceReport``, below) are the model's own.

Mutual information is drawn from numpy's global random state (scikit-learn's
default ``random_state=None``).  The model calls ``mod._mi_reg`` with the same
arguments, for the same targets, in the same order as the engine, and nothing
else here draws from that state, so::

    np.random.seed(s); want = reference_report(corvane, df, target="y")
    np.random.seed(s); got = corvane.EDA().eda_report_and_score(df, target="y").to_dict()
    assert_same_report(got, want)

compares mutual-information values exactly.

``ReferenceReport(mod, *fields)`` holds a report's eleven fields and models
the report's own methods, ``to_dict`` and ``to_markdown``.
"""
import builtins
import math

__all__ = [
    "BREAKDOWN_WEIGHTS",
    "ReferenceEDA",
    "ReferenceReport",
    "assert_same_report",
    "check_engine_against_model",
    "reference_report",
    "weighted_total",
]

TARGET_TYPE_ERROR = "target must be None, str, or list/tuple/set of str"

# Component name and integer weight, in the field order of EdaScoreBreakdown.
BREAKDOWN_WEIGHTS = (
    ("size_adequacy", 15),
    ("feature_to_row_ratio", 10),
    ("missingness", 10),
    ("categorical_cardinality", 8),
    ("target_quality", 8),
    ("multicollinearity", 8),
    ("scale_heterogeneity", 5),
    ("outliers", 5),
    ("ts_quality", 10),
    ("leakage_risk", 6),
    ("redundancy", 5),
    ("split_viability", 5),
    ("meta_completeness", 5),
)

DEFAULT_LAGS = (1, 7, 12, 24, 30, 52)
LAG_TABLE = (
    (("H",), (1, 24, 168, 720, 8760)),
    (("D",), (1, 7, 30, 365)),
    (("W",), (1, 4, 13, 26, 52)),
    (("M",), (1, 6, 12, 24)),
    (("Q",), (1, 4, 8)),
    (("A", "Y"), (1,)),
)

TARGET_NAME_PATTERN = "(target|label|y_true|ground[_\\-]?truth)"


def weighted_total(breakdown):
    """EdaScoreBreakdown.weighted_total over a plain dict of the 13 components.

    Component times integer weight, component on the left; builtin ``sum``
    from the integer 0 (plain left-to-right double addition on CPython 3.10);
    ``float``; then true division by 100.0.
    """
    return float(sum(breakdown[name] * weight for name, weight in BREAKDOWN_WEIGHTS)) / 100.0


def suitability(breakdown):
    return round(100.0 * weighted_total(breakdown), 1)


def _guarded_moment(M, name, x, **options):
    """_safe_skew and _safe_kurtosis: scipy's function under the module-level
    `name`, read for the None test and again for the call."""
    if getattr(M, name) is None:
        return None
    try:
        x = x[M.np.isfinite(x)]
        return float(getattr(M, name)(x, **options, nan_policy="omit"))
    except Exception:
        return None


def _sort_by_value_desc(rel):
    # Stable, highest first: CPython's list sort with key=value and reverse=True.
    return dict(sorted(rel.items(), key=lambda item: item[1], reverse=True))


class ReferenceEDA:
    """The engine's methods, written against the module-level names of ``mod``."""

    def __init__(self, mod):
        self.mod = mod

    # ---- column classes ---------------------------------------------------

    def _is_numeric(self, s):
        M = self.mod
        if M.pd is None:
            return False
        try:
            return M.pd.api.types.is_numeric_dtype(getattr(s, "dtype", None))
        except Exception:
            return False

    def _is_categorical(self, s):
        M = self.mod
        if M.pd is None:
            return False
        dtype = getattr(s, "dtype", None)  # outside the guard on purpose
        try:
            result = M.pd.api.types.is_categorical_dtype(dtype)
            if result:
                return result
            result = M.pd.api.types.is_object_dtype(dtype)
            if result:
                return result
            return M.pd.api.types.is_string_dtype(dtype)
        except Exception:
            return False

    # ---- guarded statistics helpers --------------------------------------

    def _safe_skew(self, x):
        return _guarded_moment(self.mod, "scipy_skew", x)

    def _safe_kurtosis(self, x):
        return _guarded_moment(self.mod, "scipy_kurtosis", x, fisher=True)

    def _spearman_abs(self, x, y):
        M = self.mod
        if M.spearmenr is None:
            return None
        try:
            r, _p = M.spearmenr(x, y, nan_policy="omit")
            if r != r:
                return None
            return float(abs(r))
        except Exception:
            return None

    def _pct(self, x):
        # A method of its own, outside the engine call: plain builtins.
        try:
            value = float(x)
            value = builtins.min(1.0, value)
            value = builtins.max(0.0, value)
            return value
        except Exception:
            return 0.0

    def _iqr_outlier_share(self, arr):
        M = self.mod
        arr = arr[M.np.isfinite(arr)]
        if arr.size < 5:
            return 0.0
        q1, q3 = M.np.percentile(arr, [25, 75])
        iqr = q3 - q1
        if iqr == 0:
            return 0.0
        lo = q1 - 1.5 * iqr
        hi = q3 + 1.5 * iqr
        return float(M.np.mean((arr < lo) | (arr > hi)))

    def _corr_proportion_strong(self, corr, thr):
        M = self.mod
        if M.pd is None or corr is None or getattr(corr, "empty", True):
            return 0.0
        m = corr.values.copy()
        m = M.np.abs(m)
        M.np.fill_diagonal(m, 0.0)
        strong = (m >= thr).sum()
        total = m.size - len(corr)
        if total > 0:
            return float(strong) / float(total)
        return 0.0

    # ---- time-series helpers ---------------------------------------------

    def _canonical_time_lags(self, freq):
        if not freq:
            return list(DEFAULT_LAGS)
        f = freq.upper()
        for prefixes, lags in LAG_TABLE:
            for prefix in prefixes:
                if f.startswith(prefix):
                    return list(lags)
        return list(DEFAULT_LAGS)

    def _autocorr_at_lags(self, series, lags):
        M = self.mod
        out = {}
        values = series.astype(float).values
        values = values[M.np.isfinite(values)]
        if len(values) < 10:
            return {lag: M.np.nan for lag in lags}
        s = M.pd.Series(values)
        for lag in lags:
            try:
                out[lag] = float(s.autocorr(lag=lag))
            except Exception:
                out[lag] = M.np.nan
        return out

    def _seasonality_strength(self, ac_map):
        M = self.mod
        vals = [abs(v) for v in ac_map.values() if v == v]
        if not vals:
            return 0.0
        return float(M.np.nanmax(vals))

    # ---- relevance and leakage -------------------------------------------

    def _correlation_ratio_num_cat(self, y, x_cat):
        M = self.mod
        try:
            yv = M.pd.to_numeric(y, errors="coerce")
            gv = x_cat.astype("category")
            valid = ~(yv.isna() | gv.isna())
            yv = yv[valid]
            gv = gv[valid]
            if yv.size < 2:
                return None
            mu = float(yv.mean())
            df_tmp = M.pd.DataFrame({"y": yv.to_numpy(), "g": gv.to_numpy()})
            ss_between = 0.0
            for _key, grp in df_tmp.groupby("g")["y"]:
                n_g = grp.size
                ss_between += n_g * (float(grp.mean()) - mu) ** 2
            ss_total = float(((df_tmp["y"] - mu) ** 2).sum())
            if ss_total == 0.0:
                return 0.0
            return float(ss_between / ss_total)
        except Exception:
            return None

    def _leakage_hints_per_target(self, df_X, y):
        M = self.mod
        reasons = []
        score = 1.0
        pattern = M.re.compile(TARGET_NAME_PATTERN, M.re.I)
        for c in df_X.columns:
            if pattern.search(str(c)):
                reasons.append(f"Column name '{c}' looks target-like.")
                score -= 0.15
        try:
            numeric = df_X.select_dtypes(include=[M.np.number])
            if not numeric.empty and M.pd.api.types.is_numeric_dtype(y):
                corrs = numeric.corrwith(y, method="pearson").abs()
                hits = corrs[corrs >= 0.99].index.tolist()
                if hits:
                    reasons.append(f"Columns with |r|\u22650.99 to target: {hits[:5]}")
                    score -= 0.35
        except Exception:
            pass
        try:
            identical = [c for c in df_X.columns if df_X[c].equals(y)]
            if identical:
                reasons.append(f"Columns identical to target: {identical[:3]}")
                score -= 0.5
        except Exception:
            pass
        return (self._pct(score), reasons)

    # ---- the engine call -------------------------------------------------

    def eda_report_and_score(
        self,
        df,
        *,
        target=None,
        datetime_col=None,
        freq=None,
        max_mi_features=60,
        max_cat_features=80,
        corr_method="spearman",
    ):
        """Returns the report as the dict that EdaReport.to_dict() gives."""
        M = self.mod

        # -- input check and targets (pandas' DataFrame through the module's pd:
        # with pd rebound to None this raises AttributeError)
        if not isinstance(df, M.pd.DataFrame):
            raise AssertionError
        n_rows, n_cols = df.shape

        if target is None:
            target_cols = []
        elif isinstance(target, str):
            target_cols = [target] if target in df.columns else []
        elif isinstance(target, (list, tuple, set)):
            target_cols = []
            for t in list(target):
                if t in df.columns:
                    target_cols.append(t)
        else:
            raise TypeError(TARGET_TYPE_ERROR)

        # -- column classes
        num_cols = [c for c in df.columns if self._is_numeric(df[c])]
        cat_cols = [c for c in df.columns if self._is_categorical(df[c])]
        if M.pd is None:
            bool_cols = []
        else:
            bool_cols = [c for c in df.columns if M.pd.api.types.is_bool_dtype(df[c])]
        if M.pd is None:
            dt_cols = []
        else:
            dt_cols = [c for c in df.columns if M.pd.api.types.is_datetime64_any_dtype(df[c])]
        feat_cols = [c for c in df.columns if c not in target_cols]

        # -- schema numbers and missingness
        p_over_n = len(feat_cols) / M._bi.max(1, n_rows) if n_rows > 0 else 0.0
        miss_by_col = (
            df.isna().mean().sort_values(ascending=False).to_dict() if n_rows > 0 else {}
        )
        miss_total = float(M.np.mean(df.isna().values)) if n_rows > 0 else 0.0
        rows_with_any_na = float(df.isna().any(axis=1).mean()) if n_rows > 0 else 0.0

        # -- constant columns (unguarded)
        constant_cols = [c for c in df.columns if df[c].nunique(dropna=True) <= 1]

        # -- duplicate columns
        duplicate_cols = []
        try:
            if n_cols <= 200 and n_rows > 0:
                seen = {}
                for c in df.columns:
                    filled = df[c].fillna("__NAN__")
                    hashed = M.pd.util.hash_pandas_object(filled, index=False)
                    key = tuple(hashed.to_numpy())
                    if key in seen:
                        duplicate_cols.append((c, seen[key]))
                    else:
                        seen[key] = c
        except Exception:
            pass

        # -- rare-level shares
        rare_cat_stats = {}
        for c in cat_cols[:max_cat_features]:
            try:
                vc = df[c].value_counts(dropna=False)
                if vc.sum() > 0:
                    thr = M._bi.max(2, int(0.01 * vc.sum()))
                    rare = vc[vc <= thr]
                    share_rare = float(rare.sum() / vc.sum())
                    rare_cat_stats[c] = share_rare
            except Exception:
                pass

        # -- numeric summaries (unguarded)
        num_stats = {}
        outlier_shares = []
        scale_ranges = []
        for c in num_cols:
            vals = df[c].astype(float).values
            finite = M.np.isfinite(vals)
            if finite.any():
                mn = float(M.np.nanmin(vals))
                mx = float(M.np.nanmax(vals))
                md = float(M.np.nanmedian(vals))
                sd = float(M.np.nanstd(vals))
            else:
                mn = mx = md = sd = M.np.nan
            sk = self._safe_skew(vals)
            kt = self._safe_kurtosis(vals)
            num_stats[c] = {"min": mn, "median": md, "max": mx, "std": sd, "skew": sk, "kurtosis": kt}
            outlier_shares.append(self._iqr_outlier_share(vals))
            if mx == mx and mn == mn:
                scale_ranges.append(abs(mx - mn))
        outlier_share_overall = float(M.np.nanmean(outlier_shares)) if outlier_shares else 0.0
        scale_spread_ratio = 0.0
        if scale_ranges:
            mn_r = M._bi.max(1e-12, float(M.np.nanmin(scale_ranges)))
            mx_r = float(M.np.nanmax(scale_ranges))
            scale_spread_ratio = float(mx_r / mn_r)

        # -- correlation
        corr_df = M.pd.DataFrame()
        try:
            if len(num_cols) >= 2:
                corr_df = df[num_cols].corr(method=corr_method)
        except Exception:
            corr_df = M.pd.DataFrame()
        strong_corr_prop = self._corr_proportion_strong(corr_df, thr=0.95)

        # -- numeric relevance
        num_rel_by_target = {}
        if target_cols:
            nums_for_X = df.drop(columns=target_cols, errors="ignore").select_dtypes(
                include=[M.np.number]
            )
            if not nums_for_X.empty:
                for tgt in target_cols:
                    y = df[tgt]
                    if not M.pd.api.types.is_numeric_dtype(y):
                        continue
                    X = nums_for_X
                    if len(X) > 8000:
                        Xs = X.sample(8000, random_state=0)
                        ys = y.loc[Xs.index]
                    else:
                        Xs = X
                        ys = y
                    k = M._bi.min(max_mi_features, Xs.shape[1])
                    cols = list(Xs.columns)[:k]
                    rel = {}
                    if M._mi_reg is not None:
                        try:
                            X_sel = Xs[cols]
                            mi_vals = M._mi_reg(X_sel, ys, discrete_features=False)
                            rel = {c: float(v) for c, v in zip(cols, mi_vals)}
                        except Exception:
                            rel = {}
                    if not rel:
                        try:
                            for c in cols:
                                xv = M.pd.to_numeric(Xs[c], errors="coerce").values
                                yv = M.pd.to_numeric(ys, errors="coerce").values
                                r = self._spearman_abs(xv, yv)
                                if r is not None:
                                    rel[c] = r
                        except Exception:
                            pass
                    if rel:
                        num_rel_by_target[tgt] = rel

        # -- categorical relevance
        cat_rel_by_target = {}
        if target_cols and cat_cols:
            m = M._bi.min(max_cat_features, len(cat_cols))
            cat_subset = cat_cols[:m]
            for tgt in target_cols:
                y = df[tgt]
                if not M.pd.api.types.is_numeric_dtype(y):
                    continue
                rel = {}
                for c in cat_subset:
                    val = self._correlation_ratio_num_cat(y, df[c])
                    if val is not None:
                        rel[c] = float(val)
                if rel:
                    cat_rel_by_target[tgt] = rel

        # -- target statistics (unguarded)
        def zero_share(yv):
            return float(M.np.mean(M.np.nan_to_num(yv) == 0.0))

        if len(target_cols) == 0:
            target_diag = {}
        elif len(target_cols) == 1:
            y = df[target_cols[0]]
            yv = M.pd.to_numeric(y, errors="coerce").values
            target_diag = {"name": target_cols[0]}
            target_diag["skew"] = self._safe_skew(yv)
            target_diag["kurtosis"] = self._safe_kurtosis(yv)
            target_diag["zero_share"] = zero_share(yv)
        else:
            per_t = {}
            for tgt in target_cols:
                yv = M.pd.to_numeric(df[tgt], errors="coerce").values
                entry = {"skew": self._safe_skew(yv)}
                entry["kurtosis"] = self._safe_kurtosis(yv)
                entry["zero_share"] = zero_share(yv)
                per_t[tgt] = entry
            target_diag = {"per_target": per_t}

        # -- time index and time-series diagnostics
        ts_df = None
        if datetime_col and datetime_col in df.columns:
            try:
                ts_df = df.sort_values(datetime_col).set_index(datetime_col)
            except Exception:
                ts_df = None
        elif isinstance(df.index, M.pd.DatetimeIndex):
            ts_df = df.sort_index()
        ts_base_quality = 1.0
        ts_details = {}
        per_target_ts = {}
        if ts_df is not None and len(ts_df.index) > 0:
            inferred = freq if freq else M.pd.infer_freq(ts_df.index)
            irregular_share = 0.0
            missing_ts_share = 0.0
            if inferred is None:
                steps = ts_df.index.to_series().diff().dropna()
                if len(steps) == 0:
                    irregular_share = 0.0
                else:
                    ref = steps.mode().iloc[0]
                    irregular_share = float((steps != ref).mean())
                missing_ts_share = 0.0
            if inferred:
                try:
                    grid = M.pd.date_range(ts_df.index.min(), ts_df.index.max(), freq=inferred)
                    n_unique = len(ts_df.index.unique())
                    missing_ts_share = float(1.0 - n_unique / M._bi.max(1, len(grid)))
                except Exception:
                    missing_ts_share = 0.0
            periods = len(ts_df.index.unique())
            season_lags = self._canonical_time_lags(inferred)
            season_len = season_lags[1] if len(season_lags) > 1 else 1
            enough_hist = periods >= M._bi.max(24, 3 * season_len)

            q = 1.0
            q -= 0.4 * self._pct(irregular_share)
            q -= 0.3 * self._pct(missing_ts_share)
            if not enough_hist:
                q -= 0.2
            ts_base_quality = self._pct(q)

            if target_cols:
                for tgt in target_cols:
                    column = ts_df.get(tgt)
                    if column is None:
                        n_values = 0
                        y = None
                    else:
                        y = M.pd.to_numeric(column, errors="coerce").dropna()
                        n_values = len(y)
                    pvalue = None
                    ac_map = {}
                    strength = 0.0
                    if n_values >= 20:
                        if M._adfuller is not None:
                            try:
                                pvalue = float(M._adfuller(y, autolag="AIC")[1])
                            except Exception:
                                pvalue = None
                        lags = self._canonical_time_lags(inferred)
                        try:
                            ac_map = self._autocorr_at_lags(y, lags)
                            strength = self._seasonality_strength(ac_map)
                        except Exception:
                            ac_map = {}
                            strength = 0.0
                    per_target_ts[tgt] = {
                        "adfuller_pvalue": pvalue,
                        "autocorr_at_lags": ac_map,
                        "seasonality_strength_abs": strength,
                    }

            ts_details = {
                "freq_inferred": inferred,
                "irregular_share": irregular_share,
                "missing_ts_share": missing_ts_share,
                "unique_periods": int(periods),
                "enough_history": bool(enough_hist),
                "per_target": per_target_ts if per_target_ts else None,
            }

        # -- leakage hints
        leakage_scores = {}
        leakage_reasons_all = {}
        if target_cols:
            X_for_leak = df.drop(columns=target_cols, errors="ignore")
            for tgt in target_cols:
                score, reasons = self._leakage_hints_per_target(X_for_leak, df[tgt])
                leakage_scores[tgt] = score
                if reasons:
                    leakage_reasons_all[tgt] = reasons

        # -- component scores
        if n_rows >= 50000:
            size_score = 1.0
        elif n_rows >= 10000:
            size_score = 0.7
        elif n_rows >= 2000:
            size_score = 0.4
        else:
            size_score = 0.2

        f2r = n_rows / M._bi.max(1, len(feat_cols))
        if f2r >= 30:
            f2r_score = 1.0
        elif f2r >= 20:
            f2r_score = 0.8
        elif f2r >= 10:
            f2r_score = 0.6
        elif f2r >= 5:
            f2r_score = 0.3
        else:
            f2r_score = 0.1

        miss_score = 1.0 - self._pct(miss_total)

        cat_card_pen = 0.0
        high_card = []
        for c in cat_cols:
            try:
                u = df[c].nunique(dropna=True)
            except Exception:
                continue
            if u > 1000 and n_rows < 10000:
                cat_card_pen += 0.1
                high_card.append((c, u))
            elif u > 10000:
                cat_card_pen += 0.15
                high_card.append((c, u))
        rare_vals = list(rare_cat_stats.values())
        if rare_vals:
            rare_pen = M._bi.min(0.1, float(M.np.nanmean(rare_vals)))
        else:
            rare_pen = M._bi.min(0.1, 0.0)
        cat_card_score = self._pct(1.0 - M._bi.min(0.9, cat_card_pen + rare_pen))

        mc_score = 1.0 - self._pct(strong_corr_prop)

        if not scale_ranges:
            scale_score = 0.8
        elif scale_spread_ratio <= 10:
            scale_score = 1.0
        elif scale_spread_ratio <= 100:
            scale_score = 0.8
        elif scale_spread_ratio <= 1000:
            scale_score = 0.6
        else:
            scale_score = 0.4

        out_score = 1.0 - M._bi.min(0.8, 1.2 * outlier_share_overall)

        red_pen = 0.0
        if constant_cols:
            red_pen += M._bi.min(0.4, 0.02 * len(constant_cols))
        if duplicate_cols:
            red_pen += M._bi.min(0.4, 0.02 * len(duplicate_cols))
        red_score = self._pct(1.0 - red_pen)

        if ts_df is not None:
            split_score = 1.0 if ts_details.get("enough_history", True) else 0.5
        elif n_rows >= 1000:
            split_score = 1.0
        elif n_rows >= 300:
            split_score = 0.7
        else:
            split_score = 0.4

        meta = 1.0
        if not target_cols:
            meta -= 0.3
        meta_score = self._pct(meta)

        def target_quality_for(y_series):
            yv = M.pd.to_numeric(y_series, errors="coerce").values
            sk = abs(self._safe_skew(yv) or 0.0)
            kt = abs(self._safe_kurtosis(yv) or 0.0)
            pen = M._bi.min(0.6, 0.05 * sk + 0.03 * kt)
            return self._pct(1.0 - pen)

        def ts_quality_for(tgt):
            if ts_df is None:
                return self._pct(1.0)
            base = ts_base_quality
            adf_p = None
            per_target = ts_details.get("per_target", None)
            if per_target:
                pt = per_target.get(tgt, None)
                if pt is not None:
                    adf_p = pt.get("adfuller_pvalue", None)
            if adf_p is not None and adf_p > 0.1:
                base = base - 0.1
            return self._pct(base)

        def breakdown(tq, tsq, leak):
            fields = {
                "size_adequacy": size_score,
                "feature_to_row_ratio": f2r_score,
                "missingness": miss_score,
                "categorical_cardinality": cat_card_score,
                "target_quality": tq,
                "multicollinearity": mc_score,
                "scale_heterogeneity": scale_score,
                "outliers": out_score,
                "ts_quality": tsq,
                "leakage_risk": leak,
                "redundancy": red_score,
                "split_viability": split_score,
                "meta_completeness": meta_score,
            }
            return M.EdaScoreBreakdown(**fields)

        # -- breakdowns and suitability scores
        if target_cols:
            score_breakdown_by_target = {}
            suitability_by_target = {}
            for tgt in target_cols:
                tgt_series = df[tgt]
                if not M.pd.api.types.is_numeric_dtype(tgt_series):
                    tq = 0.6
                else:
                    tq = target_quality_for(tgt_series)
                tsq = ts_quality_for(tgt)
                leak = leakage_scores.get(tgt, 1.0)
                sb = breakdown(tq, tsq, leak)
                suitability_by_target[tgt] = suitability(vars(sb))
                score_breakdown_by_target[tgt] = M.asdict(sb)
            avg_tq = float(M.np.mean([score_breakdown_by_target[t]["target_quality"] for t in target_cols]))
            avg_tsq = float(M.np.mean([score_breakdown_by_target[t]["ts_quality"] for t in target_cols]))
            avg_leak = float(M.np.mean([score_breakdown_by_target[t]["leakage_risk"] for t in target_cols]))
            score_breakdown = breakdown(avg_tq, avg_tsq, avg_leak)
            total = suitability(vars(score_breakdown))
        else:
            score_breakdown = breakdown(0.7, 0.8 if ts_df is None else ts_base_quality, 1.0)
            total = suitability(vars(score_breakdown))
            suitability_by_target = None
            score_breakdown_by_target = None

        # -- recommendations
        recs = []
        if miss_total > 0.05:
            recs.append(f"Impute or drop features/rows; total missing = {miss_total:.1%}.")
        if p_over_n > 0.3:
            recs.append(
                "High feature:row ratio; consider feature selection/regularization or collect more data."
            )
        if strong_corr_prop > 0.1:
            recs.append("High multicollinearity; drop/merge highly correlated features or use PCA.")
        if outlier_share_overall > 0.05:
            recs.append("Notable outliers; winsorize, clip, or robust scaling.")
        if scale_spread_ratio > 100:
            recs.append("Large scale differences; standardize/normalize numeric features.")
        if high_card:
            recs.append(
                f"High-cardinality categoricals {high_card[:3]}; consider embeddings/target encoding."
            )
        if rare_cat_stats and M.np.nanmax(list(rare_cat_stats.values())) > 0.2:
            many_rare = [c for c, v in rare_cat_stats.items() if v > 0.2]
            recs.append(
                f"Many rare categories in {many_rare[:5]}; consider grouping rare levels (outside EDA)."
            )
        if ts_df is not None and ts_details.get("missing_ts_share", 0) > 0.01:
            recs.append("Irregular timeline; consider regularizing/imputing timestamps (outside EDA).")
        if ts_df is not None and not ts_details.get("enough_history", True):
            recs.append("Not enough history; extend time window before DNN.")
        if ts_df is not None and ts_details.get("per_target", None):
            non_stationary = []
            for t, entry in ts_details.get("per_target", None).items():
                if entry.get("adfuller_pvalue", None) is not None and entry["adfuller_pvalue"] > 0.1:
                    non_stationary.append(t)
            if non_stationary:
                recs.append(
                    f"Non-stationary targets (ADF p>0.1): {non_stationary[:5]}; "
                    "consider differencing or trend/seasonality covariates."
                )
        if constant_cols:
            recs.append(f"Drop constant features: {constant_cols[:10]}")
        if duplicate_cols:
            recs.append(f"Drop duplicate columns (examples): {duplicate_cols[:5]}")
        if target_cols:
            for t, reasons in leakage_reasons_all.items():
                recs.append(f"Leakage hints for '{t}': " + "; ".join(reasons))

        # -- assembly
        schema = {
            "n_rows": int(n_rows),
            "n_cols": int(n_cols),
            "feature_to_row_ratio": float(p_over_n),
            "numeric_cols": num_cols,
            "categorical_cols": cat_cols,
            "datetime_cols": dt_cols,
            "bool_cols": bool_cols,
            "constant_cols": constant_cols,
            "duplicate_cols_examples": list(duplicate_cols[:5]),
            "targets": target_cols if target_cols else None,
        }
        missingness = {
            "total_missing_share": miss_total,
            "rows_with_any_missing_share": rows_with_any_na,
            "by_column_missing_share": miss_by_col,
        }
        distributions = {
            "numeric_summary": num_stats,
            "outlier_share_overall": outlier_share_overall,
            "scale_spread_ratio": scale_spread_ratio,
        }
        relationships = {
            "corr_method": corr_method,
            "strong_corr_proportion_thr_0.95": strong_corr_prop,
            "rare_category_share_by_col": rare_cat_stats,
        }
        if target_cols:
            if num_rel_by_target:
                relationships["mutual_information_top_by_target"] = {
                    t: _sort_by_value_desc(rel) for t, rel in num_rel_by_target.items()
                }
            if cat_rel_by_target:
                relationships["cat_corr_ratio_top_by_target"] = {
                    t: _sort_by_value_desc(rel) for t, rel in cat_rel_by_target.items()
                }
        if not target_cols:
            target_section = {}
        else:
            target_section = {"task": "regression"}
            for key, value in target_diag.items():
                target_section[key] = value

        fields = {
            "schema": schema,
            "missingness": missingness,
            "distributions": distributions,
            "relationships": relationships,
            "time_series": ts_details,
            "target": target_section,
            "score_breakdown": score_breakdown,
            "suitability_score": total,
            "recommendations": recs,
        }
        # The record itself is the extension's; only the call is modelled here.
        M.EdaReport(
            **fields,
            suitability_score_by_target=suitability_by_target,
            score_breakdown_by_target=score_breakdown_by_target,
        )
        out = {**fields, "score_breakdown": dict(vars(score_breakdown))}
        if suitability_by_target is not None:
            out["suitability_score_by_target"] = suitability_by_target
        if score_breakdown_by_target is not None:
            out["score_breakdown_by_target"] = score_breakdown_by_target
        return out



class ReferenceReport:
    """EdaReport's own methods, ``to_dict`` and ``to_markdown``, over the
    eleven fields of a report, read as attributes; ``asdict`` and ``np`` are
    read from ``mod`` at each use, in the order the interpreter evaluates the
    steps."""

    def __init__(
        self,
        mod,
        schema,
        missingness,
        distributions,
        relationships,
        time_series,
        target,
        score_breakdown,
        suitability_score,
        recommendations,
        suitability_score_by_target=None,
        score_breakdown_by_target=None,
    ):
        self.mod = mod
        self.schema = schema
        self.missingness = missingness
        self.distributions = distributions
        self.relationships = relationships
        self.time_series = time_series
        self.target = target
        self.score_breakdown = score_breakdown
        self.suitability_score = suitability_score
        self.recommendations = recommendations
        self.suitability_score_by_target = suitability_score_by_target
        self.score_breakdown_by_target = score_breakdown_by_target

    def to_dict(self):
        M = self.mod
        out = {
            "schema": self.schema,
            "missingness": self.missingness,
            "distributions": self.distributions,
            "relationships": self.relationships,
            "time_series": self.time_series,
            "target": self.target,
            "score_breakdown": M.asdict(self.score_breakdown),
            "suitability_score": self.suitability_score,
            "recommendations": self.recommendations,
        }
        by_target = self.suitability_score_by_target
        if by_target is not None:
            out["suitability_score_by_target"] = by_target
        by_target = self.score_breakdown_by_target
        if by_target is not None:
            out["score_breakdown_by_target"] = by_target
        return out

    def to_markdown(self, *, max_mi=15, max_cat=15):
        M = self.mod

        def pct(x):
            if x is None:
                return "NA"
            if isinstance(x, float) and M.np.isnan(x):
                return "NA"
            return f"{float(x) * 100.0:.1f}%"

        def fmt(x):
            if x is None:
                return "NA"
            try:
                if isinstance(x, float) and M.np.isnan(x):
                    return "NA"
                return f"{x}"
            except Exception:
                return "NA"

        def label(name):
            return name.replace("_", " ").title()

        def top(mapping):
            return sorted(mapping.items(), key=lambda pair: pair[1], reverse=True)

        lines = [f"# EDA & DNN Suitability: **{self.suitability_score}/100**"]
        if self.suitability_score_by_target:
            lines.append("")
            lines.append("### Per-Target Suitability")
            for name, score in self.suitability_score_by_target.items():
                lines.append(f"- {name}: **{score}/100**")
        lines.append("")

        sch = self.schema
        ratio = sch.get("feature_to_row_ratio")
        ratio_text = f"{ratio:.3f}" if isinstance(ratio, (int, float)) else "NA"
        lines.append("## Schema")
        lines.append(
            f"- Rows: **{sch.get('n_rows', 'NA')}**, Cols: **{sch.get('n_cols', 'NA')}**, "
            f"Feature:Row ratio: **{ratio_text}**"
        )
        lines.append(
            f"- Numeric: {len(sch.get('numeric_cols', []))}, Categorical: {len(sch.get('categorical_cols', []))}, "
            f"Datetime: {len(sch.get('datetime_cols', []))}, Bool: {len(sch.get('bool_cols', []))}"
        )
        lines.append(f"- Constant cols: {sch.get('constant_cols', [])[:10]}")
        lines.append(f"- Duplicate column examples: {sch.get('duplicate_cols_examples', [])}")
        lines.append("")

        miss = self.missingness
        lines.append("## Missingness")
        lines.append(f"- Total missing: **{pct(miss.get('total_missing_share'))}**")
        lines.append(f"- Rows with any missing: **{pct(miss.get('rows_with_any_missing_share'))}**")
        lines.append("- Top missing by column:")
        for column, share in top(miss.get("by_column_missing_share", {}) or {})[:10]:
            lines.append(f"  - {column}: {pct(share)}")
        lines.append("")

        dist = self.distributions
        lines.append("## Distributions & Outliers")
        lines.append(f"- Outlier share (IQR rule, numeric): **{pct(dist.get('outlier_share_overall'))}**")
        lines.append(f"- Scale spread ratio (max range / min range): **{fmt(dist.get('scale_spread_ratio'))}**")
        lines.append("")

        def relevance_lists(by_target, limit):
            for name, scores in by_target.items():
                lines.append(f"  - **{name}**:")
                for feature, value in top(scores)[:limit]:
                    lines.append(f"    - {feature}: {value:.4f}")

        rel = self.relationships
        lines.append("## Relationships")
        lines.append(f"- Correlation method: **{rel.get('corr_method', 'NA')}**")
        strong = pct(rel.get("strong_corr_proportion_thr_0.95"))
        lines.append(f"- Proportion of strong correlations (|r|\u22650.95): **{strong}**")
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
            lines.append(
                f"- Inferred freq: **{fmt(ts.get('freq_inferred'))}**, "
                f"Irregular share: **{pct(ts.get('irregular_share'))}**, "
                f"Missing timeline share: **{pct(ts.get('missing_ts_share'))}**"
            )
            lines.append(
                f"- Enough history: **{ts.get('enough_history', 'NA')}**, "
                f"Unique periods: **{fmt(ts.get('unique_periods'))}**"
            )
            per_target = ts.get("per_target")
            if per_target:
                lines.append("- Per-target ADF p-values (stationarity):")
                for name, entry in per_target.items():
                    lines.append(f"  - {name}: {fmt(entry.get('adfuller_pvalue'))}")
        lines.append("")

        tgt = self.target or {}
        if "per_target" in tgt:
            lines.append("## Target (regression) \u2014 per target")
            for name, stats in tgt["per_target"].items():
                lines.append(
                    f"- **{name}**: Skew **{fmt(stats.get('skew'))}**, Kurtosis **{fmt(stats.get('kurtosis'))}**, "
                    f"Zero share **{pct(stats.get('zero_share'))}**"
                )
        elif tgt:
            lines.append("## Target (regression)")
            lines.append(
                f"- Name: **{fmt(tgt.get('name'))}**; Skew: **{fmt(tgt.get('skew'))}**, "
                f"Kurtosis: **{fmt(tgt.get('kurtosis'))}**, Zero share: **{pct(tgt.get('zero_share'))}**"
            )
        lines.append("")

        lines.append("## Score Breakdown (0\u20131 weight components)")
        for name, value in M.asdict(self.score_breakdown).items():
            lines.append(f"- {label(name)}: **{float(value):.2f}**")
        if self.score_breakdown_by_target:
            lines.append("")
            lines.append("### Per-Target Score Breakdown (0\u20131)")
            for name, components in self.score_breakdown_by_target.items():
                lines.append(f"- **{name}**:")
                for key, value in components.items():
                    lines.append(f"  - {label(key)}: **{float(value):.2f}**")
        lines.append("")

        lines.append("## Recommendations")
        if self.recommendations:
            for advice in self.recommendations:
                lines.append(f"- {advice}")
        else:
            lines.append("- Looks good. Standardize numeric features and proceed with DNN.")
        return "\n".join(lines)


def reference_report(
    mod,
    df,
    *,
    target=None,
    datetime_col=None,
    freq=None,
    max_mi_features=60,
    max_cat_features=80,
    corr_method="spearman",
):
    """What ``mod.EDA().eda_report_and_score(df, ...).to_dict()`` must return."""
    return ReferenceEDA(mod).eda_report_and_score(
        df,
        target=target,
        datetime_col=datetime_col,
        freq=freq,
        max_mi_features=max_mi_features,
        max_cat_features=max_cat_features,
        corr_method=corr_method,
    )


# ---- comparison ------------------------------------------------------------


def _is_float(value):
    # Python floats and numpy floating scalars (np.float64 subclasses float).
    if isinstance(value, float):
        return True
    import numpy

    return isinstance(value, numpy.floating)


def _floats_equal(a, b, rel_tol, abs_tol):
    if a != a or b != b:
        return a != a and b != b
    if a == b:
        return True
    if rel_tol is None and abs_tol is None:
        return False
    if math.isinf(a) or math.isinf(b):
        return False
    return math.isclose(float(a), float(b), rel_tol=rel_tol or 0.0, abs_tol=abs_tol or 0.0)


def _keys_equal(a, b, rel_tol, abs_tol):
    if type(a) is not type(b):
        return False
    if _is_float(a):
        return _floats_equal(a, b, None, None)
    if isinstance(a, tuple):
        return len(a) == len(b) and all(_keys_equal(x, y, rel_tol, abs_tol) for x, y in zip(a, b))
    try:
        return bool(a == b)
    except Exception:
        return a is b


# Sections whose own keys are fixed names: shown as section.key in paths.
_FIXED_KEY_SECTIONS = frozenset(
    ["schema", "missingness", "distributions", "relationships", "time_series", "target", "score_breakdown"]
)


def _child(path, key):
    if isinstance(key, str) and not path:
        return key
    if path in _FIXED_KEY_SECTIONS and isinstance(key, str):
        return f"{path}.{key}"
    return f"{path}[{key!r}]"


def _compare(got, want, path, rel_tol, abs_tol):
    where = path or "<report>"
    if type(got) is not type(want):
        raise AssertionError(
            f"{where}: type {type(got).__module__}.{type(got).__qualname__} != "
            f"{type(want).__module__}.{type(want).__qualname__} (got {got!r}, want {want!r})"
        )
    if isinstance(want, dict):
        got_keys = list(got.keys())
        want_keys = list(want.keys())
        for i, (gk, wk) in enumerate(zip(got_keys, want_keys)):
            if not _keys_equal(gk, wk, rel_tol, abs_tol):
                raise AssertionError(
                    f"{where}: key #{i} is {gk!r} ({type(gk).__name__}), want {wk!r} "
                    f"({type(wk).__name__}); got keys {got_keys!r}, want keys {want_keys!r}"
                )
        if len(got_keys) != len(want_keys):
            raise AssertionError(
                f"{where}: {len(got_keys)} keys, want {len(want_keys)}; "
                f"got keys {got_keys!r}, want keys {want_keys!r}"
            )
        for gk, wk in zip(got_keys, want_keys):
            _compare(got[gk], want[wk], _child(path, wk), rel_tol, abs_tol)
        return
    if isinstance(want, (list, tuple)):
        if len(got) != len(want):
            raise AssertionError(f"{where}: length {len(got)} != {len(want)} (got {got!r}, want {want!r})")
        for i, (g, w) in enumerate(zip(got, want)):
            _compare(g, w, f"{where}[{i}]" if path else f"[{i}]", rel_tol, abs_tol)
        return
    if _is_float(want):
        if not _floats_equal(got, want, rel_tol, abs_tol):
            raise AssertionError(f"{where}: {got!r} != {want!r}")
        return
    if got is want:
        return
    try:
        same = bool(got == want)
    except Exception as exc:  # e.g. pd.NA, arrays
        raise AssertionError(f"{where}: cannot compare {got!r} with {want!r}: {exc!r}") from None
    if not same:
        raise AssertionError(f"{where}: {got!r} != {want!r}")


def assert_same_report(got, want, *, rel_tol=None, abs_tol=None):
    """Fails on the first difference between two report dicts, naming its path.

    Dict keys must come in the same order, compare equal and have the same
    type; lists and tuples must have the same length; every value must have
    exactly the same type (a Python float is not a numpy float64, an int is not
    a bool); floats must be equal or both NaN, everything else equal with ==.

    ``rel_tol`` / ``abs_tol`` relax the float test to ``math.isclose``: for
    narrowing a difference down while debugging, not for the real check.
    """
    _compare(got, want, "", rel_tol, abs_tol)


def check_engine_against_model(mod, df, options, *, seed=0, rel_tol=None, abs_tol=None, engine_result=None):
    """Runs the model and ``mod.EDA().eda_report_and_score`` from the same seed.

    Both must return equal reports (``assert_same_report``), or both must raise
    an exception of the same type with the same message.  Returns the model's
    report, or None when both raised.  When ``engine_result`` is a list, the
    engine's EdaReport, or the exception it raised, is appended to it.
    """
    mod.np.random.seed(seed)
    try:
        want = reference_report(mod, df, **options)
        want_error = None
    except Exception as exc:  # compared with the engine's below
        want, want_error = None, exc
    mod.np.random.seed(seed)
    try:
        report = mod.EDA().eda_report_and_score(df, **options)
    except Exception as exc:
        if engine_result is not None:
            engine_result.append(exc)
        if want_error is None:
            raise AssertionError(f"engine raised {exc!r}; the model returned a report") from exc
        if type(exc) is not type(want_error) or str(exc) != str(want_error):
            raise AssertionError(f"engine raised {exc!r}; the model raised {want_error!r}") from exc
        return None
    if engine_result is not None:
        engine_result.append(report)
    if want_error is not None:
        raise AssertionError(f"engine returned a report; the model raised {want_error!r}") from want_error
    assert_same_report(report.to_dict(), want, rel_tol=rel_tol, abs_tol=abs_tol)
    return want
