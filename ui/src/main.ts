document.title = "Kite Vuvovod Zozovovaz";
