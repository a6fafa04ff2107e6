package com.cardhall;

// Stands in for the app's activity: the nine static methods the native side calls, each
// recording its name so the test can see it was reached, and the advertisement callback.
public final class AppActivity {
    private static final StringBuilder calls = new StringBuilder();

    private static synchronized void called(String name) {
        if (calls.length() > 0) calls.append(',');
        calls.append(name);
    }

    // Test hook: the calls so far, comma-separated, and forget them.
    public static synchronized String takeCalls() {
        String s = calls.toString();
        calls.setLength(0);
        return s;
    }

    public static String isOneStore() { called("isOneStore"); return "1"; }
    public static String getAppVersion() { called("getAppVersion"); return "1.0.7"; }
    // Hangul and a character outside the BMP, to prove the UTF-16 to UTF-8 conversion.
    public static String getUUID() { called("getUUID"); return "기기-\uD83C\uDCA1-42"; }
    public static String getPushID() { called("getPushID"); return null; }
    public static void moveUpgrade() { called("moveUpgrade"); }
    public static void showAd() { called("showAd"); }
    public static void hideAd() { called("hideAd"); }
    public static void showAdA() { called("showAdA"); }
    public static void kakaoLink() { called("kakaoLink"); }

    public static native void nativeShowAd(boolean shown);

    // Test hook: reports a shown advertisement from a thread of the activity's own, as the
    // advertising SDK does, and waits for that thread.
    public static void showAdFromOtherThread() throws InterruptedException {
        Thread t = new Thread(() -> nativeShowAd(true), "ad-callback");
        t.start();
        t.join();
    }
}
