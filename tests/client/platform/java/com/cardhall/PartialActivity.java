package com.cardhall;

// An activity from an older build: some methods are missing, one has another signature,
// one throws. The bridge must skip each of them without failing.
public final class PartialActivity {
    public static String isOneStore() { return "0"; }
    public static int getAppVersion() { return 7; }
    public static String getUUID() { throw new IllegalStateException("no device id"); }
    public static void showAd() { }
}
